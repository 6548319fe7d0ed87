// Where the main window's popups and dialogs come up when Qt's idea of the
// window's place is stale: a window manager that reparents a newly mapped
// window and moves its frame afterwards can leave Qt with the frame's first
// place (the screen's corner) and no notice after it. The test gives Qt
// such a stale notice itself (a synthetic ConfigureNotify that names
// another place while the X server keeps the window where it is), then
// opens System and Preferences... with the pointer, through the X server,
// and sends the window into the tray and back.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/preferences/dialog_config.h"
#include "client2/ui/win32/controls/x11_window_state.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "support/child_process.h"
#include "support/main_window_fixture.h"

#include <functional>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include "../x11_state_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

xcb_connection_t* placement_connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Where the X server has the window's top-left corner.
QPoint server_origin(const QWidget* w)
{
    int x = -1, y = -1;
    EXPECT_TRUE(x11_window_origin(w, x, y));
    return {x, y};
}

// What a window manager's notice of a place says, sent to the window as
// the manager sends it; the X server's window does not move.
void send_place_notice(QWidget* w, QPoint at)
{
    xcb_configure_notify_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.event = e.window = xcb_window_t(w->winId());
    e.above_sibling = XCB_NONE;
    e.x = int16_t(at.x());
    e.y = int16_t(at.y());
    e.width = uint16_t(w->width());
    e.height = uint16_t(w->height());
    char wire[32] = {}; // every event goes out as 32 bytes
    memcpy(wire, &e, sizeof e);
    xcb_send_event(placement_connection(), 0, e.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, wire);
    xcb_flush(placement_connection());
}

// Sends the notice until Qt has taken the stale place (`taken`): a real
// notice of the manager's (a restack, the focus moving) handled in the same
// turn of events puts the real place back before the wait looks, more so
// on a loaded machine.
bool make_place_stale(QWidget* w, QPoint at, const std::function<bool()>& taken)
{
    for (int tries = 0; tries < 10; tries++) {
        send_place_notice(w, at);
        if (QTest::qWaitFor(taken, 1000))
            return true;
    }
    return false;
}

std::string placement_xy(QPoint p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); }

void click_at(QPoint p)
{
    xcb_flush(placement_connection());
    ASSERT_EQ(run_child({"xdotool", "mousemove", std::to_string(p.x()), std::to_string(p.y()), "click", "1"}), 0);
}

struct main_window_placement : ::testing::Test, main_window_fixture {
    main_window_placement()
    {
        place_normal_window();
    }
    ~main_window_placement() override
    {
        if (QWidget* p = QApplication::activePopupWidget())
            p->close();
    }
};

TEST_F(main_window_placement, a_stale_place_moves_neither_the_system_menu_nor_preferences)
{
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return server_origin(&main) == QPoint(200, 100) && main.windowHandle()->position() == QPoint(200, 100) &&
               main.isActiveWindow();
    }));

    // Any place but the real one; Qt's centring of a dialog over one in
    // the screen's corner would be cut to 0,0, which openbox takes for no
    // place at all.
    const QPoint stale(600, 250);
    ASSERT_TRUE(make_place_stale(&main, stale, [&] { return main.windowHandle()->position() == stale; }));
    ASSERT_EQ(placement_xy(server_origin(&main)), "200,100");

    // System opens right under its item on the screen.
    const QRect item = main.menu_item_rect(0).translated(200, 100);
    QMenu* system = main.GetMenu()->actions()[0]->menu();
    click_at(item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == system; }));
    const QPoint under(item.left(), item.top() + item.height());
    EXPECT_EQ(placement_xy(system->geometry().topLeft()), placement_xy(under));
    EXPECT_EQ(placement_xy(server_origin(system)), placement_xy(under));

    // Preferences... comes up over the main window, as Qt centres a dialog
    // on its owner (less its guess of a frame's edges), the owner's place
    // made stale again (opening the menu set it right).
    ASSERT_TRUE(make_place_stale(&main, stale, [&] { return main.windowHandle()->position() == stale; }));
    std::optional<QRect> prefs;
    dialogs.during = [&](const std::string& entry) {
        if (entry != "preferences")
            return;
        CDialogConfig d(f.u, "", &main);
        d.Create();
        if (QTest::qWaitForWindowExposed(&d))
            prefs = QRect(server_origin(&d), d.size());
        d.EndDialog(IDCANCEL);
    };
    QAction* open = cx_menu_find(system, cx_menu_item::command(ID_SYS_PREFS));
    ASSERT_NE(open, nullptr);
    click_at(system->mapToGlobal(system->actionGeometry(open).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prefs.has_value(); }));
    const QPoint main_centre = QRect(200, 100, 320, 480).center();
    EXPECT_LE(std::abs(prefs->center().x() - main_centre.x()), 60) << placement_xy(prefs->topLeft());
    EXPECT_LE(std::abs(prefs->center().y() - main_centre.y()), 60) << placement_xy(prefs->topLeft());
}

// Into the tray and back, as a user sends it with the close box and brings
// it back from the tray: it comes back where the X server had it. Its place
// was read from QWidget, which learns the place that the server gave only
// once the window manager's notice comes, so it came back at the stale one.
TEST_F(main_window_placement, back_from_the_tray_where_the_x_server_had_it)
{
    main.tray().host_available = [] { return true; };
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return server_origin(&main) == QPoint(200, 100) && main.windowHandle()->position() == QPoint(200, 100);
    }));
    ASSERT_TRUE(x11_wm_handled(&main));
    const QPoint stale(600, 250);
    ASSERT_TRUE(make_place_stale(&main, stale, [&] { return main.pos() == stale; }));

    main.OnClose();
    ASSERT_EQ(f.sta.window_mode, WMODE_tray);
    ASSERT_FALSE(main.isVisible());
    main.RestoreWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(x11_wm_handled(&main));
    EXPECT_EQ(placement_xy(server_origin(&main)), "200,100");
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.pos() == QPoint(200, 100); })) << placement_xy(main.pos());
}

} // namespace
