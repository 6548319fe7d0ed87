// The main window's tree fed through the dispatcher: the order of networks
// and members, join requests following the record, hidden offline members,
// labels, images, hover texts, the busy domains, the freeze of a large
// pass and the link held until the pass is painted.

#include "client2/ui/text/lng.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/main_window/tree_order.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "support/log_capture.h"

#include "tree_fixture.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t NET_gateway_tree = 0x40000;
constexpr uint32_t NET_mesh = 0x4;

struct network_tree : ::testing::Test, tree_fixture {};

TEST_F(network_tree, networks_stand_in_their_order)
{
    // Acceptance 1: "Beta" and "beta" by their keys "beta 10" and "beta 20",
    // the gateway network last whatever its name; an empty name shows and
    // sorts by the id.
    batch(true);
    send_network(net("20", "beta"));
    send_network(net("10", "Beta"));
    send_network(net("30", "Able", 0x2 | NET_gateway_tree));
    send_network(net("40", "zed"));
    batch(false);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Beta", "beta", "zed", "Able"}));

    send_network(net("5", ""));
    EXPECT_EQ(texts(), (std::vector<std::string>{"5", "Beta", "beta", "zed", "Able"}));
    EXPECT_EQ(network("5")->sort_key, u"5 5");

    // A new name moves the network; its item text follows.
    shared_network renamed = net("40", "Aardvark");
    send_network(renamed);
    EXPECT_EQ(texts(), (std::vector<std::string>{"5", "Aardvark", "Beta", "beta", "Able"}));
}

TEST_F(network_tree, insert_positions_walk_to_the_first_greater_item)
{
    // An empty tree gives "first"; an equal network is reported.
    win32_network probe;
    probe.id = "77";
    probe.name = "m";
    probe.sort_key = network_sort_text(probe);
    tree_item at = nullptr;
    EXPECT_FALSE(tree_find_network_pos(tree(), &probe, at));
    EXPECT_EQ(at, tree_item_first);

    send_network(net("1", "a"));
    send_network(net("2", "z"));
    EXPECT_FALSE(tree_find_network_pos(tree(), &probe, at));
    EXPECT_EQ(at, item_of(network("1")));
    probe.sort_key = network("2")->sort_key;
    EXPECT_TRUE(tree_find_network_pos(tree(), &probe, at));
    EXPECT_EQ(at, item_of(network("2")));

    // A network without children gives "last" for a member.
    send_peer("200-000-001", "bob");
    win32_member m;
    m.n = network("1");
    m.p = peer("200-000-001");
    EXPECT_FALSE(tree_find_insert_pos(tree(), &m, at));
    EXPECT_EQ(at, tree_item_last);
}

TEST_F(network_tree, join_requests_follow_the_record_before_the_members)
{
    // Acceptance 2.
    shared_network n = net("1", "lab", 0x2, 0x204);
    n.join_requests = {"300-000-003"};
    send_network(n);
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001");
    tree_item c_node = tree().GetChildItem(item_of(network("1")));
    tree_item bob = item_of(member("1", "200-000-001"));

    n.join_requests = {"300-000-001", "300-000-003", "300-000-004"};
    send_network(n);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"300-000-001", "300-000-003", "300-000-004", "bob"}));
    EXPECT_EQ(tree().GetNextSiblingItem(tree().GetChildItem(item_of(network("1")))), c_node);
    EXPECT_EQ(item_of(member("1", "200-000-001")), bob);

    // {A, C} to {B, C}: A's node goes, B's comes first, C's stays.
    n.join_requests = {"300-000-002", "300-000-003"};
    send_network(n);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"300-000-002", "300-000-003", "bob"}));
    EXPECT_EQ(tree().GetNextSiblingItem(tree().GetChildItem(item_of(network("1")))), c_node);

    // A member added to a network with two requests and no members goes
    // after them.
    shared_network m = net("2", "other");
    m.join_requests = {"300-000-001", "300-000-002"};
    send_network(m);
    send_member("2", "200-000-001");
    EXPECT_EQ(children("2"), (std::vector<std::string>{"300-000-001", "300-000-002", "bob"}));

    // Removing the network frees its request nodes with their items.
    send_del(IPC_del_network, "2");
    EXPECT_EQ(texts(), (std::vector<std::string>{"lab"}));
}

TEST_F(network_tree, members_sort_by_their_peers_and_move_on_a_new_nickname)
{
    send_network(net("1", "lab"));
    send_peer("200-000-003", "carol");
    send_peer("200-000-001", "Bob");
    send_peer("200-000-002", "alice");
    for (const char* id : {"200-000-003", "200-000-001", "200-000-002"})
        send_member("1", id);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"alice", "Bob", "carol"}));
    send_peer("200-000-002", "zoe");
    EXPECT_EQ(children("1"), (std::vector<std::string>{"Bob", "carol", "zoe"}));
}

TEST_F(network_tree, hidden_offline_members_come_back_in_place)
{
    // Acceptance 3.
    f.cfg.hide_offlines = true;
    f.cfg.presence = true;
    f.cfg.status_peer = true;
    send_network(net("1", "lab"));
    network("1")->sta->expanded = true;
    send_peer("200-000-001", "bob");
    send_peer("200-000-002", "carol");
    send_member("1", "200-000-001");
    send_member("1", "200-000-002", false);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(tree().IsExpanded(item_of(network("1"))));

    send_member("1", "200-000-001", false);
    EXPECT_EQ(children("1"), std::vector<std::string>{});
    EXPECT_EQ(member("1", "200-000-001")->item, nullptr);
    send_member("1", "200-000-001", true);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(tree().IsExpanded(item_of(network("1"))));

    // Showing them all puts carol in her place; hiding them again takes her
    // away with her presence line.
    main.main_tree().ShowOfflineMembers(true);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob", "carol"}));
    main.main_tree().ShowOfflineMembers(false);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
}

TEST_F(network_tree, show_offline_members_expands_a_remembered_network_that_was_empty)
{
    f.cfg.hide_offlines = true;
    send_network(net("1", "lab"));
    network("1")->sta->expanded = true;
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001", false);
    EXPECT_FALSE(tree().IsExpanded(item_of(network("1"))));
    f.cfg.hide_offlines = false;
    main.main_tree().ShowOfflineMembers(true);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
    EXPECT_TRUE(tree().IsExpanded(item_of(network("1"))));
}

TEST_F(network_tree, a_pass_freezes_drawing_from_its_fiftieth_change)
{
    send_network(net("1", "lab"));
    auto add_members = [this](int from, int count) {
        batch(true);
        for (int i = from; i < from + count; ++i) {
            char id[24]; // room for any int
            std::snprintf(id, sizeof id, "200-000-%03d", i);
            send_peer(id, std::string("p") + id);
            send_member("1", id);
        }
        batch(false);
    };
    add_members(0, 49);
    EXPECT_EQ(main.main_tree().tree_freezes(), 0);
    add_members(100, 50);
    EXPECT_EQ(main.main_tree().tree_freezes(), 1);
    EXPECT_FALSE(main.main_tree().tree_frozen());
    EXPECT_TRUE(tree().updatesEnabled());
    EXPECT_EQ(children("1").size(), 99u);
}

// The requests of a pass (here the new peer's statistics request) wait in
// the link until the tree has painted the pass.
TEST_F(network_tree, a_pass_holds_the_link_until_the_tree_has_painted_it)
{
    auto released = [this] {
        QElapsedTimer t;
        t.start();
        while (f.link.held != 0 && t.elapsed() < 5000)
            QApplication::processEvents();
        return f.link.held == 0;
    };
    // A hidden window paints nothing: the next turn of the loop releases.
    send_network(net("1", "lab"));
    ASSERT_TRUE(released());
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001");
    EXPECT_EQ(f.link.held, 1);
    EXPECT_EQ(f.link.sent_of(IPC_req_stats).size(), 1u);
    ASSERT_TRUE(released());

    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QApplication::processEvents();
    struct paint_watch : QObject {
        recording_ipc_peer& link;
        std::vector<int> held_at_paint;
        explicit paint_watch(recording_ipc_peer& l) : link(l) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                held_at_paint.push_back(link.held);
            return false;
        }
    } watch(f.link);
    tree().viewport()->installEventFilter(&watch);
    send_peer("200-000-002", "carl");
    send_member("1", "200-000-002");
    EXPECT_EQ(f.link.held, 1);
    ASSERT_TRUE(released());
    ASSERT_FALSE(watch.held_at_paint.empty());
    EXPECT_EQ(watch.held_at_paint.front(), 1);
}

TEST_F(network_tree, bad_change_entries_are_logged_and_the_rest_applied)
{
    log_capture log;
    send_network(net("1", "lab"));
    send_peer("200-000-001", "bob");
    win32_member* m = nullptr;
    {
        // A member added by hand without an item yet, beside empty entries.
        auto made = std::make_unique<win32_member>();
        made->n = network("1");
        made->p = peer("200-000-001");
        made->online = true;
        m = made.get();
        network("1")->members["200-000-001"] = std::move(made);
        peer("200-000-001")->members["1"] = m;
    }
    std::vector<model_change> list(4);
    list[0].flags = MC_member | MC_add;
    list[1].flags = MC_peer | MC_update;
    list[2].flags = 0x40 | MC_add;
    list[3].member = m;
    list[3].flags = MC_member | MC_add;
    main.main_tree().ApplyChanges(list);
    EXPECT_NE(log.text().find("assert m "), std::string::npos);
    EXPECT_NE(log.text().find("assert p "), std::string::npos);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
}

TEST_F(network_tree, labels_render_once_and_only_when_they_can_change)
{
    f.cfg.label_defaults.label_type = 3;
    f.cfg.label_defaults.label_conn = "$NICK $PING";
    f.cfg.label_defaults.label_disc = "$NICK";
    f.cfg.label_defaults.compile_labels();
    send_network(net("1", "a"));
    send_network(net("2", "b"));
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001");
    send_member("2", "200-000-001");
    win32_peer* p = peer("200-000-001");
    // Not connected: the disconnected template, "$NICK".
    ASSERT_LT(p->state, 2u);
    main.RefreshPeerLabel(p, LBL_ident, true);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));

    // The same template and a kind that no macro of it follows: nothing.
    tree().SetItemText(item_of(member("1", "200-000-001")), "stale");
    main.RefreshPeerLabel(p, LBL_stats, false);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"stale"}));

    // Connected: another template, rendered into every item of the peer.
    p->state = 4;
    main.RefreshPeerLabel(p, LBL_stats, false);
    const std::vector<std::string> connected = children("1");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].rfind("bob ", 0), 0u);
    EXPECT_EQ(children("2"), connected);

    // Its "$PING" follows statistics: the same template renders again.
    tree().SetItemText(item_of(member("1", "200-000-001")), "stale");
    main.RefreshPeerLabel(p, LBL_stats, false);
    EXPECT_EQ(children("1"), connected);
}

TEST_F(network_tree, a_member_coming_online_takes_the_connected_label)
{
    f.cfg.label_defaults.label_type = 3;
    f.cfg.label_defaults.label_conn = "$NICK on";
    f.cfg.label_defaults.label_disc = "$NICK";
    f.cfg.label_defaults.compile_labels();
    shared_network n = net("1", "a");
    send_network(n);
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001", false);
    ASSERT_EQ(children("1"), (std::vector<std::string>{"bob"}));

    // The member's own record goes online while the network is offline:
    // still no shared online network.
    send_member("1", "200-000-001", true);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
    // The network goes online: both are, and the label follows at once.
    n.online = 1;
    send_network(n);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob on"}));
    // And back when the member goes offline.
    send_member("1", "200-000-001", false);
    EXPECT_EQ(children("1"), (std::vector<std::string>{"bob"}));
}

TEST_F(network_tree, image_indexes)
{
    // Acceptance 4 and the blink steps of the Part's edge cases.
    uint32_t now = 100000;
    struct peer_case {
        uint32_t state, link_kind, status_bits, since_active;
        bool unread;
        int blink0, blink1;
    } cases[] = {
        {4, 2, 0, 500, false, 11, 11},
        {4, 2, 0, 800, false, 2, 2},
        {5, 1, 0, 100, false, 10, 10},
        {4, 7, 0, 5000, false, 0, 0},
        {4, 2, 0x4000, 0, false, 4, 4},
        {1, 0, 0, 5000, false, 6, 6},
        {2, 0, 0, 5000, false, 6, 1},
        {3, 0, 0, 5000, false, 5, 5},
        {4, 1, 0x4000, 5000, true, 0, 7},
    };
    for (const peer_case& c : cases) {
        win32_peer p;
        p.state = c.state;
        p.tunnel.link_kind = c.link_kind;
        p.status_bits = c.status_bits;
        p.unread = c.unread;
        p.tunnel.active_time[0] = now - 60000;
        p.tunnel.active_time[1] = now - c.since_active;
        win32_member m;
        m.p = &p;
        EXPECT_EQ(tree_image_index(&m, 0, now, "x"), c.blink0) << c.state << " " << c.since_active;
        EXPECT_EQ(tree_image_index(&m, 1, now, "x"), c.blink1) << c.state << " " << c.since_active;
    }
    pending_member r;
    std::vector<int> steps;
    for (uint32_t b = 0; b < 4; ++b)
        steps.push_back(tree_image_index(&r, b, now, "x"));
    EXPECT_EQ(steps, (std::vector<int>{0, 0, 8, 8}));

    win32_network n;
    n.owner = "me";
    n.bits = 0x2;
    n.perm = 0x4;
    EXPECT_EQ(tree_image_index(&n, 0, now, "me"), 1);
    n.online = 1;
    EXPECT_EQ(tree_image_index(&n, 0, now, "me"), 2);
    n.perm = 0;
    EXPECT_EQ(tree_image_index(&n, 0, now, "me"), 4);
    EXPECT_EQ(tree_image_index(&n, 0, now, "other"), 3);
    n.unread = true;
    EXPECT_EQ(tree_image_index(&n, 0, now, "me"), 0);
    EXPECT_EQ(tree_image_index(&n, 1, now, "me"), 5);

    // The tree's model asks the window on demand.
    send_network(net("1", "lab"));
    main.main_tree().tree_clock = [now] { return now; };
    const QModelIndex i = tree().tree_model().index_of(item_of(network("1")));
    EXPECT_EQ(i.data(cx_tree_model::image_role).toInt(), 1);
}

TEST_F(network_tree, hover_texts)
{
    send_peer("100-000-009", "owner");
    shared_network n = net("1", "lab", 0x2 | NET_mesh | 0x8);
    send_network(n);
    send_peer("200-000-001", "bob", 1);
    send_member("1", "200-000-001");
    send_member("1", "100-000-009", false);
    const std::string text = main.main_tree().TreeItemText(network("1")).toStdString();
    EXPECT_EQ(text, lng_text(1, 548, 0) + " 1\r\n\r\nType: Mesh\r\n" +
                        lng_text(1, 374, 0) + " owner\r\nStatus: 2 members, 1 online");

    // An owner of no client and no account text; encryption off; suspended.
    n.owner = "000-000-000";
    n.bits = 0;
    send_network(n);
    EXPECT_EQ(main.main_tree().TreeItemText(network("1")).toStdString(),
              lng_text(1, 548, 0) + " 1\r\n\r\nType: Hub-and-spoke\r\n" +
                  lng_text(1, 374, 0) + " " + lng_text(1, 574, 0) + "\r\n" + lng_text(1, 367, 0) + "\r\n" +
                  lng_text(1, 369, 0));

    peer("200-000-001")->status_bits = 0x4000;
    EXPECT_EQ(main.main_tree().TreeItemText(member("1", "200-000-001")).toStdString(), "direct tunnel, blocked");
    pending_member r;
    EXPECT_EQ(main.main_tree().TreeItemText(&r).toStdString(), lng_text(1, 371, 0));

    // A long owner account text is cut at the bound, never inside a pair.
    n.owner_email = std::string(1100, 'a');
    send_network(n);
    EXPECT_LE(main.main_tree().TreeItemText(network("1")).size(), tree_item_text_max);
    n.owner_email = std::string(1022 - 50, 'a');
    for (int i = 0; i < 40; ++i)
        n.owner_email += "\xF0\x9F\x98\x80";
    send_network(n);
    const QString cut = main.main_tree().TreeItemText(network("1"));
    EXPECT_LE(cut.size(), tree_item_text_max);
    EXPECT_FALSE(cut.back().isHighSurrogate());
}

TEST_F(network_tree, busy_domains_run_the_spinner_while_any_is_busy)
{
    send_network(net("1", "gw", 0x2 | NET_gateway_tree));
    send_network(net("2", "gw2", 0x2 | NET_gateway_tree));
    domain_info a;
    a.name = "d1";
    a.network = "1";
    a.roaming = 1;
    a.kind = 8;
    domain_info b = a;
    b.name = "d2";
    b.network = "2";
    b.kind = 1;
    send_domain(a);
    EXPECT_TRUE(main.TimerRunning(TIMER_animation));
    send_domain(b);
    a.kind = 4;
    send_domain(a);
    EXPECT_TRUE(main.TimerRunning(TIMER_animation));
    EXPECT_EQ(main.main_tree().animated_domains().size(), 1u);
    const uint32_t frame = main.main_tree().animation_frame();
    main.OnTimer(TIMER_animation);
    EXPECT_EQ(main.main_tree().animation_frame(), frame + 1);
    send_del(IPC_ev_del_domain, "d2");
    EXPECT_FALSE(main.TimerRunning(TIMER_animation));
    EXPECT_TRUE(main.main_tree().animated_domains().empty());
}

} // namespace
