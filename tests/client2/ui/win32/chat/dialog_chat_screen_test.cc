// A peer's chat window on the tests' X display with openbox: moved by the
// window manager (as a user's drag is, Qt never asked), hidden and shown
// again, it comes back where it was.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../chat_window_fixture.h"
#include "../screen_environment.h"
#include "../x11_state_probe.h"

#include <QApplication>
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
