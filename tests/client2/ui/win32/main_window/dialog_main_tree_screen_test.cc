// The tree's hover tip for real: the pointer moved by xdotool on the tests'
// X display rests on a network row, and after 500 ms the row's information
// shows in the tree's balloon; moving onto the member counter takes it
// away.

#include "client2/ui/win32/controls/cx_balloon.h"
#include "../screen_environment.h"
#include "support/child_process.h"
#include "support/x_display.h"
#include "tree_fixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct tree_screen : ::testing::Test, tree_fixture {};

TEST_F(tree_screen, resting_on_a_row_shows_its_information)
{
    shared_network lab = net("1", "Lab", 0x2, 0x204);
    lab.online = 1;
    lab.join_requests = {"300-000-001"};
    send_network(lab);
    send_peer("200-000-001", "bob", 1);
    send_member("1", "200-000-001");
    send_peer("200-000-002", "carol");
    send_member("1", "200-000-002", false);
    shared_network gw = net("2", "Gateway with a long name", 0x40002, 0x4);
    gw.vpn_domain = "d2";
    send_network(gw);
    domain_info d;
    d.name = "d2";
    d.network = "2";
    d.roaming = 1;
    d.kind = 8;
    d.status = 0x4;
    send_domain(d);
    f.sta.state = STATE_online;
    shared_network gw2 = net("3", "GW", 0x40002, 0x4);
    gw2.vpn_domain = "d3";
    send_network(gw2);
    d.name = "d3";
    d.network = "3";
    d.status = 0;
    send_domain(d);
    main.move(100, 100);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    tree().Expand(item_of(network("1")), tree_expand::expand);
    tree().SelectItem(item_of(member("1", "200-000-002")));
    QApplication::processEvents();

    const QPoint on_name = tree().viewport()->mapToGlobal(at(item_of(network("1")), 40));
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(on_name.x()), std::to_string(on_name.y())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.tree_balloon.shown_id() == IDC_NETWORK_TREE; }, 5000));
    EXPECT_EQ(main.tree_balloon.shown_text(), main.TreeItemText(network("1")));
    if (const char* shot = std::getenv("TARNELL_TREE_SHOT")) {
        // For a person to look at: the screen with the window and its tip.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main.tree_balloon));
        QApplication::processEvents();
        QApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }

    const QPoint on_counter = tree().viewport()->mapToGlobal(at(item_of(network("1")), -30));
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(on_counter.x()), std::to_string(on_counter.y())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.tree_balloon.shown_id() == 0; }, 5000));
    EXPECT_FALSE(main.tree_tip_armed());
    if (const char* shot = std::getenv("TARNELL_TREE_SHOT"))
        main.grab().save(QString::fromLocal8Bit(shot) + ".rows.png");
}

} // namespace
