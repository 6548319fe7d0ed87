// The tree's context menu as a user opens it: a right click by xdotool on a
// member's row on the tests' X display, under openbox and under twm, whose
// focus follows the mouse. The menu is the row's and stays open while the
// user reads it and picks Properties with the mouse, which opens the
// member's peer window; also when changes of the model wait at the moment
// of the click (a batch of the engine's that a turn of the link split) and
// put a new row above the clicked one.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "../screen_environment.h"
#include "support/x_display.h"
#include "tree_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct menu_case {
    const char* name;
    x_wm manager;
    // Changes of the model wait, unshown, when the row is clicked.
    bool changes_waiting;
};
void PrintTo(const menu_case& c, std::ostream* os) { *os << c.name; }

// Whether the X input focus is PointerRoot: twm has taken it from the main
// window as the pointer left it for the menu.
bool focus_pointer_root()
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool root = f && f->focus == XCB_INPUT_FOCUS_POINTER_ROOT;
    free(f);
    return root;
}

// The user with the menu open, one step per tick of a timer, which runs
// inside the menu's own event loop: waits for the menu, then (under twm)
// for the manager to have taken the focus, reads the menu for a while,
// well past the 100 ms after which Qt takes an application whose focus
// went out for inactive, moves the pointer onto Properties and clicks it
// once it is highlighted. `closed_early` when the menu went before; a
// user who waited 10 s in vain closes the menu (`gave_up`), which ends
// the menu's loop for the test to go on.
struct menu_user {
    bool wait_for_pointer_root = false;
    QPointer<QMenu> menu;
    QAction* properties = nullptr;
    std::string texts;
    QElapsedTimer reading;
    bool moved = false;
    bool clicked = false;
    bool closed_early = false;
    bool gave_up = false;
    QElapsedTimer since_start;
    QTimer timer;

    menu_user()
    {
        since_start.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
    }

    void step()
    {
        if (clicked || closed_early || gave_up)
            return;
        if (since_start.elapsed() > 10000) {
            gave_up = true;
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            return;
        }
        if (!properties) {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions()) {
                texts += a->text().toStdString() + "|";
                if (cx_menu_command(a) == ID_PEER_PROPERTIES)
                    properties = a;
            }
            if (!properties) {
                closed_early = true;
                return;
            }
            return;
        }
        if (!menu || !menu->isVisible()) {
            closed_early = true;
            return;
        }
        if (!reading.isValid()) {
            if (wait_for_pointer_root && !focus_pointer_root())
                return;
            reading.start();
            return;
        }
        if (reading.elapsed() < 300)
            return;
        const QPoint on_item = menu->mapToGlobal(menu->actionGeometry(properties).center());
        if (!moved) {
            moved = screen_xdotool({"mousemove", "--sync", std::to_string(on_item.x()), std::to_string(on_item.y())});
            return;
        }
        if (menu->activeAction() == properties)
            clicked = screen_xdotool({"click", "1"});
    }
};

struct tree_menu_screen : ::testing::TestWithParam<menu_case>, tree_fixture {
    ~tree_menu_screen() override
    {
        main.hide();
        if (GetParam().manager != x_wm::openbox) {
            screen_display().stop_window_manager();
            EXPECT_TRUE(screen_display().start_window_manager()) << screen_display().error();
        }
    }
};

TEST_P(tree_menu_screen, a_right_click_opens_the_rows_menu_until_an_item_is_picked)
{
    const menu_case& c = GetParam();
    if (c.manager != x_wm::openbox) {
        screen_display().stop_window_manager();
        ASSERT_TRUE(screen_display().start_window_manager(c.manager)) << screen_display().error();
    }
    send_network(net("1", "Lab"));
    send_peer("200-000-001", "bob", 1);
    send_member("1", "200-000-001");
    send_peer("200-000-002", "carol", 1);
    send_member("1", "200-000-002");
    main.move(100, 100);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    tree().Expand(item_of(network("1")), tree_expand::expand);
    QApplication::processEvents();
    const QPoint on_bob = tree().viewport()->mapToGlobal(at(item_of(member("1", "200-000-001")), 60));
    ASSERT_EQ(children("1"), (std::vector<std::string>{"bob", "carol"}));

    if (c.changes_waiting) {
        // A member that sorts before bob, its row not made yet: once shown,
        // the click's point is on its row.
        batch(true);
        send_peer("200-000-000", "aaron", 1);
        send_member("1", "200-000-000");
        ASSERT_EQ(children("1"), (std::vector<std::string>{"bob", "carol"}));
    }

    menu_user user;
    user.wait_for_pointer_root = c.manager == x_wm::twm;
    user.timer.start();
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(on_bob.x()), std::to_string(on_bob.y())}));
    ASSERT_TRUE(screen_xdotool({"click", "3"}));
    const auto opened_bob = [&] {
        return std::count_if(dialogs.calls.begin(), dialogs.calls.end(), [](const std::string& call) {
                   return call.starts_with("open peer window 200-000-001 ");
               }) == 1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened_bob() || user.closed_early || user.gave_up; }, 15000));
    EXPECT_FALSE(user.gave_up) << "the menu's items: " << user.texts;
    EXPECT_FALSE(user.closed_early) << "the menu closed before the pick; its items: " << user.texts;
    EXPECT_TRUE(opened_bob()) << "the menu's items: " << user.texts;
    EXPECT_NE(user.texts.find("200-000-001.local"), std::string::npos) << user.texts;
    if (c.changes_waiting) {
        EXPECT_EQ(children("1"), (std::vector<std::string>{"aaron", "bob", "carol"}));
        EXPECT_EQ(tree().GetSelectedItem(), item_of(member("1", "200-000-001")));
        batch(false);
    }
}

INSTANTIATE_TEST_SUITE_P(managers, tree_menu_screen,
                         ::testing::Values(menu_case{"openbox", x_wm::openbox, false},
                                           menu_case{"twm", x_wm::twm, false},
                                           menu_case{"openbox_changes_waiting", x_wm::openbox, true},
                                           menu_case{"twm_changes_waiting", x_wm::twm, true}),
                         [](const ::testing::TestParamInfo<menu_case>& i) { return std::string(i.param.name); });

} // namespace
