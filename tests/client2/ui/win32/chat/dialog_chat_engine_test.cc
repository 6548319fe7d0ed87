// Chat between two real engines, window to window: tarnell-testserver and
// engines A and B (engine_pair: each in a network namespace, logged in, B
// in A's network "office", both online in it), and in this process one
// user interface per engine, each a `ui` core with its main window and its
// own engine link on its engine's socket. A line typed into A's chat
// window for B and sent with Enter shows in B's history as a received line
// in B's peer colours, and B's chat window came up without taking the
// focus from B's main window. Runs on the test's own X display with a
// window manager (screen_environment.cc).

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/test_paths.h"

#include "../../recording_sound_player.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "client2/ui/win32/controls/gdi.h"

namespace {

constexpr uint32_t chat_enabled = 0x1000;

// One user interface on one engine, its main window linked and shown as at
// a start (tests/support/linked_main_window.h), with a loop of its own:
// each core's worker thread turns its own. Its chat windows close before
// the link stops.
struct chat_side : linked_main_window {
    recording_sound_player* sound = nullptr;

    explicit chat_side(const engine_box& engine) : linked_main_window(engine_socket(engine.root.path()), true)
    {
        open([this](CDialogMain& m) {
            auto player = std::make_unique<recording_sound_player>();
            sound = player.get();
            m.chats().set_sound_player(std::move(player));
        });
    }
    ~chat_side()
    {
        main->chats().close_peer_chats();
        close();
    }

    // Linked, online with chat, and the peer in the model.
    bool ready_for(const std::string& peer_id)
    {
        return QTest::qWaitFor([&] {
            return link.state == IPCS_ready && sta.state == STATE_online && (sta.bits & chat_enabled) &&
                   u.find_peer(peer_id);
        }, 30000);
    }
};

uint32_t color_at(QTextDocument* doc, int pos)
{
    QTextCursor c(doc);
    c.setPosition(pos);
    c.setPosition(pos + 1, QTextCursor::KeepAnchor);
    return gdi_colorref(c.charFormat().foreground().color());
}

// The history's last line.
std::string last_line(CDialogChat* w)
{
    const QString all = w->history()->toPlainText();
    QString trimmed = all.endsWith(u'\n') ? all.chopped(1) : all;
    return trimmed.mid(trimmed.lastIndexOf(u'\n') + 1).toStdString();
}

// The user's right click on the history and "Load chat history" in the
// menu that it opens.
void load_history(CDialogChat* w)
{
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QMenu* owner = nullptr;
        QAction* load = menu ? cx_menu_find(menu, cx_menu_item::command(ID_CHAT_LOAD), &owner) : nullptr;
        if (!load || !owner) {
            if (menu)
                menu->close();
            return;
        }
        // The item lies in the "Chat-Log" submenu, which opens from its
        // entry as the user points at it.
        if (owner != menu) {
            menu->setActiveAction(owner->menuAction());
            QTest::keyClick(menu, Qt::Key_Right);
            (void)QTest::qWaitFor([&] { return owner->isVisible(); }, 5000);
        }
        QTest::mouseClick(owner, Qt::LeftButton, {}, owner->actionGeometry(load).center());
        chosen = true;
    });
    QWidget* view = w->history()->viewport();
    QTest::mouseClick(view, Qt::RightButton, {}, view->rect().center());
    EXPECT_TRUE(chosen) << "no Load chat history in the menu";
}

} // namespace

TEST(chat_engine, a_line_sent_from_one_chat_window_shows_in_the_peers_history_without_taking_its_focus)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "uch";
    o.subnet = "10.219.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;

    {
        chat_side a(*pair.a), b(*pair.b);
        ASSERT_TRUE(a.ready_for(pair.id_b)) << pair.a->program->output();
        ASSERT_TRUE(b.ready_for(pair.id_a)) << pair.b->program->output();
        for (chat_side* s : {&a, &b}) {
            s->app.started = true;
            s->main->ShowAtStart();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(s->main.get()));
        }
        // B's chat windows show as messages come, instead of waiting in the
        // tray.
        b.cfg.chat_blink = 0;

        CDialogChatPeer* to_b = a.main->chats().open_peer(a.u.find_peer(pair.id_b), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(to_b));
        b.main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(b.main.get()));

        const QString text = QStringLiteral("hello B, from A's window");
        QTest::keyClicks(to_b->input(), text);
        QTest::keyClick(to_b->input(), Qt::Key_Return);
        // A's engine took it: the own line is in A's history.
        EXPECT_TRUE(QTest::qWaitFor([&] { return to_b->history()->toPlainText().contains(text); }, 20000));
        EXPECT_TRUE(to_b->input()->toPlainText().isEmpty());

        CDialogChatPeer* from_a = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            from_a = b.main->chats().find_peer(pair.id_a);
            return from_a && from_a->history()->toPlainText().contains(text);
        }, 30000)) << pair.b->program->output();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(from_a));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), b.main.get());
        EXPECT_EQ(b.sound->played, std::vector<std::string>{"event message-new-instant"});

        // The received line in B's peer colours: the header, which names A,
        // then the text.
        QTextDocument* doc = from_a->history()->document();
        const QString all = doc->toPlainText();
        const int at = all.lastIndexOf(text);
        const int line = all.lastIndexOf(u'\n', at) + 1;
        EXPECT_TRUE(all.mid(line, at - line).contains(QString::fromStdString(from_a->PeerMark() + "\t")))
            << all.mid(line, at - line).toStdString();
        EXPECT_EQ(color_at(doc, line), b.cfg.colors.log_peer1);
        EXPECT_EQ(color_at(doc, at), b.cfg.colors.log_peer2);

        // "Load chat history" from the history's menu: with chat logging
        // off (the engine's default) no history is kept, and the window
        // says where to turn it on.
        ASSERT_FALSE(a.cfg.chat_log);
        load_history(to_b);
        EXPECT_TRUE(QTest::qWaitFor([&] { return last_line(to_b) == lng_text(1, IDS_CHAT_E_NOT_KEPT, 0); }, 20000))
            << last_line(to_b);
        // A log that is there and does not read is a failure that says so.
        const std::string log = pair.a->cfg_dir + "/Chat Logs/peer-" + pair.id_b + ".log";
        std::filesystem::create_directories(log);
        load_history(to_b);
        EXPECT_TRUE(QTest::qWaitFor([&] { return last_line(to_b) == lng_text(1, IDS_CHAT_E_FAILED, 0); }, 20000))
            << last_line(to_b);
        EXPECT_TRUE(pair.a->program->wait_for("ses: chat log not readable: Is a directory\n"))
            << pair.a->program->output();
    }
    EXPECT_TRUE(pair.stop(error)) << error;
}
