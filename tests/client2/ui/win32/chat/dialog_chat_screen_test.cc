// A peer's chat window on the tests' X display with openbox: moved by the
// window manager (as a user's drag is, Qt never asked), hidden and shown
// again, it comes back where it was; a paste past the bound of a chat
// message, made as the user makes it, is refused at the input.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../chat_window_fixture.h"
#include "../screen_environment.h"
#include "../x11_state_probe.h"
#include "client2/shared/ipc_limits.h"
#include "support/x_display.h"
#include "support/x_selection.h"

#include <QApplication>
#include <QClipboard>
#include <QTextDocument>
#include <QWindow>
#include <QTest>

#include <chrono>
#include <string>
#include <thread>

namespace {

struct chat_window_screen : peer_chat_fixture {
    std::string window_id() { return std::to_string(w->winId()); }

    // Shown as the chat router shows it, the frame known and the window
    // manager done with it (its close key goes to the window it has).
    void show()
    {
        w->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 20000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return w->frameGeometry() != w->geometry(); }, 20000));
        ASSERT_TRUE(x11_wm_handled(w.get()));
    }
};

} // namespace

TEST_F(chat_window_screen, shown_again_where_the_window_manager_moved_it)
{
    show();
    const QPoint moved = w->geometry().topLeft() + QPoint(173, 91);
    ASSERT_TRUE(screen_xdotool({"windowmove", window_id(), std::to_string(moved.x()), std::to_string(moved.y())}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ui_learn_window_position(w.get());
            return w->geometry().topLeft() == moved;
        },
        20000))
        << "at " << w->geometry().x() << "," << w->geometry().y() << ", moved to " << moved.x() << ","
        << moved.y();

    struct way {
        const char* name;
        bool wm_close;
    };
    for (const way& hide : {way{"Escape", false}, way{"Escape", false}, way{"the close box", true},
                            way{"the close box", true}}) {
        if (hide.wm_close) {
            // Asked of the window manager as a taskbar asks it: openbox's
            // Alt+F4 now and then reached the window itself as plain keys
            // under load.
            ASSERT_TRUE(screen_activate(w.get())) << hide.name;
            screen_wm_close(w.get());
        } else {
            w->OnCancel();
        }
        // Shown again only once the window manager has withdrawn the window
        // and Qt has read the unmap: Qt would take the window for exposed
        // still, and a hide made before the manager has mapped it again
        // comes too early to undo the map, while the manager withdraws the
        // window after it all.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return w->isHidden() && x11_wm_state(w.get()) == 0 && !w->windowHandle()->isExposed(); },
            20000))
            << hide.name;
        show();
        // Where the X server has it, not what Qt thinks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ui_learn_window_position(w.get());
                return w->geometry().topLeft() == moved;
            },
            20000))
            << "after " << hide.name << ": at " << w->geometry().x() << "," << w->geometry().y()
            << ", moved to " << moved.x() << "," << moved.y();
    }
}

// Opened and brought to the front as the tree's "Chat" does, the window
// takes what the user types in its input box.
TEST_F(chat_window_screen, shown_in_front_its_input_has_the_focus)
{
    show();
    w->raise();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 20000));
    EXPECT_EQ(QApplication::focusWidget(), w->input());
}

// Hidden and shown again within a moment, as Escape and a message that
// brings the window up can come, once or twice in a row, with the program
// busy for a moment between the steps (it reads no X events meanwhile):
// the window ends mapped as the X server and the window manager see it,
// and exposed as Qt sees it. The manager took a change that came before it
// had carried out the one before for part of that one, and now and then
// ended with the window withdrawn while Qt took it for shown. Shown and
// hidden at once, the window ends withdrawn.
TEST_F(chat_window_screen, hidden_and_shown_again_within_a_moment_ends_as_last_asked)
{
    show();
    auto mapped = [this] { return x11_viewable(w.get()) && x11_wm_state(w.get()) == 1; };
    for (int turns : {1, 2})
        for (int busy_us : {0, 300, 1000, 3000, 8000, 20000, 50000})
            for (int round = 0; round < 3; ++round) {
                auto busy = [busy_us] {
                    xcb_flush(x11_connection());
                    std::this_thread::sleep_for(std::chrono::microseconds(busy_us));
                };
                for (int i = 0; i < turns; ++i) {
                    if (i > 0)
                        busy();
                    w->OnCancel();
                    busy();
                    w->showNormal();
                }
                const std::string at = std::to_string(turns) + " turns, busy " + std::to_string(busy_us) + " us";
                // The last show waits in the event loop until the manager
                // is done with the changes before; till it goes out Qt
                // takes the window for hidden, and the manager may still
                // map and withdraw it for the changes before.
                EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible() && mapped(); }, 20000)) << at;
                // The manager is done with every change asked: the window
                // stays.
                ASSERT_TRUE(x11_wm_handled(w.get())) << at;
                ASSERT_TRUE(mapped()) << at;
                ASSERT_TRUE(QTest::qWaitFor([this] { return w->windowHandle()->isExposed(); })) << at;
            }

    w->OnCancel();
    w->showNormal();
    w->OnCancel();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !x11_viewable(w.get()) && x11_wm_state(w.get()) == 0 && !w->windowHandle()->isExposed(); },
        20000));
    EXPECT_TRUE(w->isHidden());
    show();
}

// Pastes as the user makes them on the X display: Ctrl+V (xdotool's keys)
// of another program's clipboard, and the middle click of the primary
// selection. One byte past the bound is refused at the input, the typed
// text kept; one of 20 MiB is refused as soon (the test waits for the
// words, it does not time them); one that fills the input to the bound
// goes in. Before, each went in, and the one of 20 MiB held the window for
// good.
TEST_F(chat_window_screen, a_paste_past_the_bound_is_refused_as_the_user_makes_it)
{
    x_selection_peer peer(screen_display().name());
    ASSERT_TRUE(peer.ok());
    show();
    ASSERT_TRUE(screen_activate(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->input()->hasFocus(); }, 10000));
    ASSERT_TRUE(screen_xdotool({"type", "typed"}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->input()->toPlainText() == "typed"; }, 10000));

    // `bytes` bytes in lines of 64, the last one cut short.
    auto lines = [](size_t bytes) {
        std::string out;
        out.reserve(bytes);
        while (out.size() + 64 <= bytes)
            out.append(63, 'x').push_back('\n');
        return out.append(bytes - out.size(), 'y');
    };
    auto said = [this] {
        return w->balloon().shown_id() == IDC_CHAT_INPUT ? w->balloon().shown_text().toStdString() : "";
    };
    auto refused = [&](const char* would_have) {
        const std::string words = std::string("a chat message holds at most 1,000,000 bytes, and with this text "
                                              "the message would have ") + would_have + ".";
        return QTest::qWaitFor([&] { return said().find(words) != std::string::npos; }, 20000);
    };

    ASSERT_TRUE(peer.own("CLIPBOARD", lines(chat_text_max - 4)));
    ASSERT_TRUE(screen_xdotool({"key", "--clearmodifiers", "ctrl+v"}));
    EXPECT_TRUE(refused("1,000,001")) << said();
    EXPECT_EQ(w->input()->toPlainText(), "typed");

    QApplication::clipboard()->setText(QString::fromStdString(lines(20u << 20)), QClipboard::Selection);
    const QPoint at = w->input()->mapToGlobal(w->input()->rect().center());
    w->balloon().Hide();
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "2"}));
    EXPECT_TRUE(refused("20,971,525")) << said();
    EXPECT_EQ(w->input()->toPlainText(), "typed");
    QApplication::clipboard()->clear(QClipboard::Selection);

    ASSERT_TRUE(peer.own("CLIPBOARD", lines(chat_text_max - 5)));
    w->balloon().Hide();
    ASSERT_TRUE(screen_xdotool({"key", "--clearmodifiers", "ctrl+v"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return size_t(w->input()->toPlainText().toUtf8().size()) == chat_text_max; }, 20000));
    EXPECT_EQ(said(), "");
    EXPECT_TRUE(w->input()->toPlainText().startsWith("typed"));
}

// Letters typed on the X display into an input that holds one word of a
// million letters, each laid out in a tenth of a second or more: those
// typed while the box lays out go in together (fewer changes than
// letters), capitals and spaces among them, all of them in order where the
// caret was, and one undo takes them out as it takes out letters typed one
// by one.
TEST_F(chat_window_screen, letters_typed_faster_than_a_long_input_lays_out_all_go_in)
{
    show();
    ASSERT_TRUE(screen_activate(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->input()->hasFocus(); }, 10000));
    const QString word(qsizetype(chat_text_max - 100), u'x');
    ASSERT_TRUE(w->input()->PasteText(word));
    w->input()->document()->clearUndoRedoStacks();
    int changes = 0;
    QObject::connect(w->input()->document(), &QTextDocument::contentsChange, [&changes] { ++changes; });

    const QString typed = QStringLiteral("Typed Fast, In Order");
    ASSERT_TRUE(screen_xdotool({"type", "--delay", "5", typed.toStdString()}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->input()->document()->characterCount() == word.size() + typed.size() + 1; },
                                20000))
        << w->input()->document()->characterCount();
    EXPECT_EQ(w->input()->toPlainText(), word + typed);
    EXPECT_LT(changes, typed.size()) << changes << " changes";
    w->input()->undo();
    EXPECT_EQ(w->input()->toPlainText(), word);
}
