/*
 * Shows windows on a live X display and checks whether each stays out of the taskbar, judged by
 * the _NET_WM_STATE property read back from the X server. That property changes some time after
 * the call that causes it, so each check polls until a deadline. The reads use Qt's own
 * connection, so a QGuiApplication on the xcb platform must be running.
 */
#include "client2/ui/win32/dialog_starting.h"
#include "client2/ui/win32/ui_window.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the window's _NET_WM_STATE, as the window manager keeps it, holds
// _NET_WM_STATE_SKIP_TASKBAR.
bool skips_taskbar(QWidget* w)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    // The limit of 1024 counts 32-bit units, thus atoms. The window id is asked anew on each call,
    // so a recreated native window is still followed.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // Stays false when the request fails or the window has no such property.
    bool found = false;
    if (r && r->format == 32) {
        auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The length is in bytes and an atom takes four: 8 bytes hold two atoms.
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
            found |= v[i] == skip;
    }
    free(r);
    return found;
}

// Waits until the window manager's state of the window says `want`.
bool wait_skips_taskbar(QWidget* w, bool want)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (skips_taskbar(w) != want) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Qt's events keep being handled during the pause, which a plain sleep would hold up.
        QTest::qWait(20);
    }
    return true;
}

TEST(x11_taskbar_screen, the_splash_and_switched_windows_skip_the_taskbar)
{
    CDialogStarting* d = show_starting_window(IDS_STARTING);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_TRUE(wait_skips_taskbar(d, true));
    close_starting_window();

    QWidget w;
    w.resize(200, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, false));
    ui_set_window_taskbar_button(&w, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, true));
    // Switching the same window back checks that the state is also removed.
    ui_set_window_taskbar_button(&w, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(wait_skips_taskbar(&w, false));
}

} // namespace
