// The tree end to end: the engine program logged in to the test server in
// a network namespace, the main window on the real engine link. The
// server's model changes through its control socket; the tree follows the
// engine's bracketed messages.

#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"

#include "tree_pixels.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Text colours that the pixel checks look for in the member's row: black while the member is
// online, grey while it is offline.
constexpr uint32_t online_colour = 0x000000;
constexpr uint32_t offline_colour = 0x898989;

// Lists the direct children of `parent` in sibling order, without descending further. A null
// parent gives the top level, which here holds the networks.
std::vector<std::string> texts(CxTreeCtrl& tree, tree_item parent)
{
    std::vector<std::string> out;
    for (tree_item i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
        out.push_back(tree.GetItemText(i).toStdString());
    return out;
}

TEST(dialog_main_tree_engine, the_tree_follows_the_servers_networks)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwintree");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();

    linked_main_window w(engine_socket(engine.root.path()));
    // The label settings are chosen and compiled before the window opens.
    w.cfg.label_defaults.label_type = 2; // the nicknames
    w.cfg.label_defaults.compile_labels();
    ui& u = w.u;
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    ASSERT_TRUE(w.ready());
    main.resize(320, 520);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_NE(engine.cli({"login"}).find(". ok\n"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    const std::string me = engine.id();
    ASSERT_FALSE(me.empty());

    // Acceptance 9: "Lab" owned by another client that is online.
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    // No program runs under this id: only one engine is started, so this member's online state
    // changes only through the control commands below.
    const std::string other = "900-200-100";
    EXPECT_EQ(control.command("net add 900-200-001 Lab " + other), "ok\n");
    EXPECT_EQ(control.command("net member 900-200-001 " + me), "ok\n");
    EXPECT_EQ(control.command("net online 900-200-001 " + other + " 1"), "ok\n");
    CxTreeCtrl& tree = *main.tree();
    // Looks the network up afresh on each call, because the engine's messages can change the model
    // while a wait runs. Null while the network is not in the model.
    auto network_item = [&]() -> tree_item {
        auto* found = u.find_network("900-200-001");
        return !found ? nullptr : static_cast<tree_item>(found->item);
    };
    auto member_item = [&]() -> tree_item {
        auto* found = u.find_network("900-200-001");
        if (!found)
            return nullptr;
        auto m = found->members.find(other);
        return m == found->members.end() ? nullptr : static_cast<tree_item>(m->second->item);
    };
    // The order of the condition matters: a non-null member item proves that the network and the
    // member exist, so the lookup and `at()` after it cannot fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return member_item() && u.find_network("900-200-001")->members.at(other)->online; },
                                20000))
        << engine.program->output();
    EXPECT_EQ(texts(tree, nullptr), (std::vector<std::string>{"Lab"}));
    // The member's row must be open to be painted, and the pixel counts below read the painted
    // picture.
    tree.Expand(network_item(), tree_expand::expand);
    // Handles pending events first, so that the picture is current, and only then looks up the
    // row. The counted area starts 40 pixels in and stops 18 short: a row spanning x 0 to 299 is
    // counted from 40 to 281.
    auto label_pixels = [&](uint32_t colour) {
        QApplication::processEvents();
        const QRect row = tree_row(tree, member_item()).adjusted(40, 0, -18, 0);
        return count_colour(tree_picture(tree), row, colour);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.GetItemText(member_item()).isEmpty(); }, 20000));
    EXPECT_GT(label_pixels(online_colour), 0);
    EXPECT_EQ(label_pixels(offline_colour), 0);

    // The member goes offline in the server's model.
    EXPECT_EQ(control.command("net online 900-200-001 " + other + " 0"), "ok\n");
    // Polls the picture and not the model's flag, so the wait ends only once the row has been
    // repainted in grey.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label_pixels(offline_colour) > 0; }, 20000)) << engine.program->output();
    EXPECT_EQ(label_pixels(online_colour), 0);

    // A join request (seen by the network's admins) and a new name.
    EXPECT_EQ(control.command("net member 900-200-001 " + me + " admin"), "ok\n");
    EXPECT_EQ(control.command("net request 900-200-001 900-200-777"), "ok\n");
    // The request is expected as the network's first child, ahead of the member. The emptiness
    // check protects `front()` until there are children.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !texts(tree, network_item()).empty() &&
                                             texts(tree, network_item()).front() == "900-200-777"; },
                                20000))
        << engine.program->output();
    EXPECT_EQ(control.command("net name 900-200-001 Lab two"), "ok\n");
    // Comparing the whole top level also shows that the rename leaves one entry, not a second one
    // beside "Lab".
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts(tree, nullptr) == std::vector<std::string>{"Lab two"}; }, 20000))
        << engine.program->output();
}

} // namespace
