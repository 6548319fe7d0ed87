// The main window brought back (a second start's wake-up, the tray's fold
// click) and closed by the close button of a window manager, which sends
// the window WM_DELETE_WINDOW: every close takes the window off the screen.
// Under openbox, under a manager of the test's own that never writes
// WM_STATE (x_minimal_wm) and with none; the tray host is the fixture's.

#include "client2/ui/win32/controls/x11_window_gate.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "../screen_environment.h"
#include "../x11_state_probe.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/x_display.h"
#include "support/x_minimal_wm.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr char show_waited_out_its_limit[] = "shown before the window manager withdrew it";

// The close button of a window manager: WM_DELETE_WINDOW in a
// WM_PROTOCOLS message to the window, sent after what this process asked.
void close_button(QWidget* w)
{
    xcb_connection_t* c = x11_connection();
    xcb_client_message_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(w->winId());
    e.type = x11_atom("WM_PROTOCOLS");
    e.data.data32[0] = x11_atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

struct restore_close_screen : ::testing::Test, main_window_fixture {
    restore_close_screen() { place_normal_window(); }
    ~restore_close_screen() override
    {
        screen_display().pause_window_manager(false);
        main_ptr->hide();
        wm.reset();
        EXPECT_TRUE(screen_display().start_window_manager()) << screen_display().error();
    }

    enum class manager { openbox, minimal, none };
    void use(manager m)
    {
        if (m == manager::openbox)
            return;
        screen_display().stop_window_manager();
        if (m == manager::minimal) {
            wm = std::make_unique<x_minimal_wm>(screen_display().name());
            ASSERT_TRUE(wm->ok()) << wm->error();
        }
    }

    // A second start's wake-up, or the tray icon's fold click.
    void bring_back(bool from_tray)
    {
        if (from_tray) {
            main.FoldAction();
            return;
        }
        ui_post_event restore(APPM_restore, 0);
        QApplication::sendEvent(&main, &restore);
    }
    bool shown() { return main.isVisible() && x11_viewable(&main); }
    bool gone() { return !main.isVisible() && !x11_viewable(&main); }

    // Rounds of bringing the window back and closing it: from a second
    // start and from the tray in turn, closed as soon as the window is on
    // the screen, once Qt has read the manager's notices of the map, and
    // once the manager has handled all that the program asked of it (a
    // raise, an activation) where it can say so.
    void restore_and_close(manager m)
    {
        main.ShowAtStart();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(); }, 20000));
        close_button(&main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone(); }, 20000));
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            bring_back(round % 2 == 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return x11_viewable(&main); }, 20000));
            switch (round / 2) {
            case 0:
                break;
            case 1:
                ASSERT_TRUE(x11_events_handled(&main));
                break;
            default:
                if (m == manager::openbox) {
                    ASSERT_TRUE(x11_wm_handled(&main));
                } else {
                    ASSERT_TRUE(x11_events_handled(&main));
                }
                break;
            }
            close_button(&main);
            EXPECT_TRUE(QTest::qWaitFor([&] { return gone(); }, 20000))
                << "Qt visible " << main.isVisible() << ", viewable " << x11_viewable(&main);
            if (x11_viewable(&main))
                return;
        }
        EXPECT_FALSE(log.contains(show_waited_out_its_limit));
    }

    log_capture log;
    std::unique_ptr<x_minimal_wm> wm;
};

TEST_F(restore_close_screen, under_openbox_every_close_after_a_restore_unmaps)
{
    restore_and_close(manager::openbox);
}

TEST_F(restore_close_screen, under_a_manager_without_wm_state_every_close_after_a_restore_unmaps)
{
    ASSERT_NO_FATAL_FAILURE(use(manager::minimal));
    restore_and_close(manager::minimal);
}

TEST_F(restore_close_screen, without_a_manager_every_close_after_a_restore_unmaps)
{
    ASSERT_NO_FATAL_FAILURE(use(manager::none));
    restore_and_close(manager::none);
}

// A fold click on the tray icon minimises the shown window, which a manager
// that does not minimise (twm-like: it writes WM_STATE but answers no EWMH
// request) leaves on the screen; closed, it is hidden while Qt still takes
// it for minimised, and brought back Qt maps it itself as it leaves that
// state. The show after that map changes nothing at the server, so no map
// of it ever comes; the window expected one all the same, and the next
// restore after a close waited out the gate's limit (2 s) for it before the
// window came back. Every restore shows the window without waiting.
TEST_F(restore_close_screen, under_a_manager_that_does_not_minimise_a_restore_after_a_fold_waits_for_no_map)
{
    screen_display().stop_window_manager();
    wm = std::make_unique<x_minimal_wm>(screen_display().name(), true);
    ASSERT_TRUE(wm->ok()) << wm->error();
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && x11_wm_state(&main) == 1; }, 20000));
    // Qt has read the manager's WM_STATE, which would take a minimise read
    // after it back.
    ASSERT_TRUE(x11_events_handled(&main));
    main.FoldAction();
    ASSERT_TRUE(x11_events_handled(&main));
    ASSERT_TRUE(main.isMinimized() && x11_viewable(&main));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        close_button(&main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone(); }, 20000))
            << "Qt visible " << main.isVisible() << ", viewable " << x11_viewable(&main);
        bring_back(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(); }, 20000));
        EXPECT_FALSE(log.contains(show_waited_out_its_limit));
    }
}

// Without a taskbar entry the manager's minimise hides the window into the
// tray, and Qt still takes the hidden window for minimised. Brought back
// while the manager is busy with the withdrawal, the show waits for it; but
// Qt itself maps a window as it leaves the minimised state, so the manager
// put the window on the screen while Qt took it for hidden: a close then
// did nothing (no unmap; the hide dropped the waiting show, so the window
// stayed for good). Closed before the manager maps it, as it shows, and
// once Qt shows it, which it now does as soon as the window is on the
// screen, not after the limit.
TEST_F(restore_close_screen, minimised_into_the_tray_and_brought_back_while_the_manager_is_busy)
{
    // Shown throughout: the manager has handled what came before once it
    // has answered a request about this window.
    QWidget witness;
    witness.setGeometry(900, 100, 80, 60);
    witness.show();
    f.cfg.taskbar = false;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && x11_wm_state(&main) == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11_viewable(&witness) && x11_wm_state(&witness) == 1; }, 20000));
    enum class closed { before_the_manager_maps_it, as_it_shows, once_qt_shows_it };
    for (closed when : {closed::before_the_manager_maps_it, closed::as_it_shows, closed::once_qt_shows_it}) {
        SCOPED_TRACE(int(when));
        // xdotool holds this thread: the program reads the manager's
        // minimise, and hides the window, only once the manager is paused.
        // xdotool's wait ends at the unmap; the manager writes the states
        // that tell Qt of the minimise after it, and paused before them it
        // would tell nothing until it goes on. They are read from the
        // server here, without Qt's loop, which would take them in.
        ASSERT_TRUE(screen_xdotool({"windowminimize", "--sync", std::to_string(main.winId())}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(x11_wm_state(&main) == 3 && x11_window_has_state(&main, "_NET_WM_STATE_HIDDEN")) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(x11_wm_state(&main), 3u);
        screen_display().pause_window_manager(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, 20000));
        bring_back(false);
        EXPECT_TRUE(main.gate().show_held());
        if (when == closed::before_the_manager_maps_it) {
            close_button(&main);
            ASSERT_TRUE(x11_events_handled(&main));
            screen_display().pause_window_manager(false);
            ASSERT_TRUE(x11_wm_handled(&witness));
            ASSERT_TRUE(x11_events_handled(&main));
        } else {
            screen_display().pause_window_manager(false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return x11_viewable(&main); }, 20000));
            if (when == closed::once_qt_shows_it) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return shown(); }, 20000));
            }
            close_button(&main);
        }
        // The gate's lines say what it did with each show and hide.
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone(); }, 20000))
            << "Qt visible " << main.isVisible() << ", viewable " << x11_viewable(&main) << "\n"
            << log.text();
        EXPECT_FALSE(main.gate().show_held());
        bring_back(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && x11_wm_state(&main) == 1; }, 20000));
        ASSERT_TRUE(x11_wm_handled(&main));
    }
    EXPECT_FALSE(log.contains(show_waited_out_its_limit));
}

} // namespace

namespace {

// Qt drops a close request for a window that a modal window blocks before
// the window hears of it: the main window stays on the screen, and its
// close handler leaves no line. The request itself is logged as it comes,
// with the modal window that was up, so that such a close is told apart
// from one that never reached the program.
TEST_F(restore_close_screen, a_close_request_that_a_modal_window_blocks_is_logged_with_it)
{
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(); }, 20000));
    QDialog box;
    box.setModal(true);
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &box; }, 20000));
    close_button(&main);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("close request from the window manager"); }, 20000));
    EXPECT_TRUE(log.contains("close request from the window manager, a modal window up: QDialog"));
    ASSERT_TRUE(x11_events_handled(&main));
    EXPECT_TRUE(shown());
    EXPECT_FALSE(log.contains("close of the main window"));
    box.hide();
    close_button(&main);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone(); }, 20000));
    EXPECT_TRUE(log.contains("close of the main window (shown to Qt)"));
}

} // namespace
