// The model events as the dispatcher hands them over: what they change in
// the model, in which order the listeners hear of it, and when the change
// list is delivered.

#include "client2/ui/model/ui_model_events.h"

#include "client2/ui/link/ui_ipc_dispatch.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "../trace_listener.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

// One trace listener hears everything the `ui` tells, and the tests compare its calls in order, so
// a swapped call fails as a missing one does. The destructor must unregister it here, while both
// members still live: `l` is destroyed before `f`.
struct model_events : ::testing::Test {
    ui_fixture f;
    trace_listener l;
    model_events() { ui_add_cb(f.u, &l); }
    ~model_events() override { ui_del_cb(f.u, &l); }

    void run(const bytes& m) { ui_ipc_dispatch(f.u, m); }

    // A network with the given peers as members; the trace starts empty.
    void network_with(const std::string& net, std::initializer_list<const char*> peers)
    {
        // A record for an existing peer is a set and would replace its data, so a peer shared by
        // two networks, as "a" is below, is sent once and then only gains a membership.
        run(network_msg(net));
        for (const char* p : peers) {
            if (!f.u.find_peer(p))
                run(peer_msg(p));
            run(member_msg(net, p));
        }
        // Setting up leaves calls behind, and perhaps requests, so both records are emptied.
        l.got.clear();
        f.link.sent.clear();
    }
};

bytes batch(int op) { return bytes{char(IPC_batch), char(op)}; }

} // namespace

TEST_F(model_events, removals_tell_the_listeners_before_the_flush_frees)
{
    network_with("n1", {"a", "b", "c"});
    network_with("n2", {"a"});
    run(id_msg(IPC_del_network, "n1"));
    // Members go first, then their network, and the one "changed" comes last. Its numbers keep
    // that order: 20 for each of the three members, 52 for the network.
    EXPECT_EQ(l.got, (std::vector<std::string>{"del member a", "del member b", "del member c", "del network n1",
                                               "changed 20 20 20 52"}));
    EXPECT_EQ(f.u.find_network("n1"), nullptr);
    EXPECT_EQ(f.u.find_peer("b")->members.size(), 0u);
    EXPECT_EQ(f.u.find_peer("a")->members.size(), 1u);

    l.got.clear();
    run(id_msg(IPC_del_peer, "a"));
    EXPECT_EQ(l.got, (std::vector<std::string>{"del member a", "del peer a", "changed 20 36"}));
    EXPECT_TRUE(f.u.find_network("n2")->members.empty());

    l.got.clear();
    // Both "n2" and "b" exist here, so the lookup that fails is the one among the network's
    // members. The link stays open.
    bytes del_member = id_msg(IPC_ev_del_member, "n2");
    msg_put_string(del_member, "b");
    log_capture log;
    run(del_member); // not a member: nothing changes
    EXPECT_TRUE(log.contains("mt != n->members.end()")) << log.text();
    EXPECT_TRUE(l.got.empty());
    EXPECT_EQ(f.link.closes, 0);
}

TEST_F(model_events, a_batch_delivers_once_at_its_end)
{
    run(batch(1));
    run(network_msg("n1"));
    run(peer_msg("p1"));
    run(member_msg("n1", "p1"));
    run(id_msg(IPC_del_peer, "p1"));
    // The batch holds back only the change list, not the listener calls. The bare "changed" in
    // front is the flush at the opening, with nothing collected yet.
    EXPECT_EQ(l.got, (std::vector<std::string>{"changed", "new network n1", "new peer p1", "new member p1",
                                               "del member p1", "del peer p1"}));
    l.got.clear();
    run(batch(0));
    // 49, 33 and 17 stand for the new network, peer and member, then 20 and 36 for the single
    // deletion, which removes the membership before the peer. Nothing cancels out, although the
    // peer came and went within the batch.
    EXPECT_EQ(l.got, (std::vector<std::string>{"changed 49 33 17 20 36"}));
    // Closing a closed batch asserts and still flushes.
    l.got.clear();
    log_capture log;
    run(batch(0));
    // The batch is already closed, so the flag is false; op 0 makes (op == 1) false as well, and
    // the inequality does not hold.
    EXPECT_TRUE(log.contains("ipc_batching != (op == 1)")) << log.text();
    EXPECT_EQ(l.got, std::vector<std::string>{"changed"});
}

TEST_F(model_events, set_peer_replaces_links_and_keeps_a_kept_links_baselines)
{
    run(peer_msg("p1", {1, 2}));
    win32_peer* p = f.u.find_peer("p1");
    ASSERT_EQ(p->tunnel.links.size(), 2u);
    // The values go on link 2, which the next record moves from index 1 to index 0, so they
    // survive only if links are matched by id. The baselines 500 and 600 stay, last_sent 9 gives
    // way to the record, and the new link 3 starts at 0.
    p->tunnel.links[1]->base_wire_out = 500;
    p->tunnel.links[1]->base_wire_in = 600;
    p->tunnel.links[1]->stats.last_sent = 9;
    p->tunnel.base_payload_out = 70;
    p->pc = nullptr;
    f.link.sent.clear();
    l.got.clear();

    run(peer_msg("p1", {2, 3}));
    EXPECT_EQ(f.u.find_peer("p1"), p);
    ASSERT_EQ(p->tunnel.links.size(), 2u);
    EXPECT_EQ(p->tunnel.links[0]->id, 2u);
    EXPECT_EQ(p->tunnel.links[0]->base_wire_out, 500u);
    EXPECT_EQ(p->tunnel.links[0]->base_wire_in, 600u);
    EXPECT_EQ(p->tunnel.links[0]->stats.last_sent, 0u);
    EXPECT_EQ(p->tunnel.links[1]->base_wire_out, 0u);
    EXPECT_EQ(p->tunnel.base_payload_out, 70u);
    // For a set the flush comes before the listener call, the reverse of a removal.
    EXPECT_EQ(l.got, (std::vector<std::string>{"changed 34", "set peer p1"}));
    // Without its connection options the peer asks for them again.
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0][0], char(IPC_get_peer_cfg));

    // Bytes after the record: applied and told, then the link ends.
    l.got.clear();
    bytes longer = peer_msg("p1", {4});
    longer += '\x01';
    run(longer);
    EXPECT_EQ(p->tunnel.links[0]->id, 4u);
    EXPECT_EQ(l.got, (std::vector<std::string>{"changed 34", "set peer p1"}));
    EXPECT_EQ(f.link.closes, 1);

    // A record that ends before its last field leaves no pointer to the
    // links it replaced.
    bytes cut = peer_msg("p1", {5, 6});
    cut.resize(cut.size() - 2);
    run(cut);
    EXPECT_EQ(f.link.closes, 2);
    // Only addresses are compared, so a pointer left to a replaced link is noticed without being
    // read.
    bool best_is_current = p->tunnel.best == nullptr;
    for (const auto& k : p->tunnel.links)
        best_is_current |= p->tunnel.best == k.get();
    EXPECT_TRUE(best_is_current);
}

TEST_F(model_events, unknown_objects_assert_and_change_nothing)
{
    struct tcase {
        bytes msg;
        const char* assertion;
    } cases[] = {
        {member_msg("n1", "p1"), "nt != networks.end()"},
        {member_msg("n2", "nobody"), "pt != peers.end()"},
        {id_msg(IPC_del_network, "n9"), "nt != networks.end()"},
        {id_msg(IPC_del_peer, "p9"), "pt != peers.end()"},
    };
    // The second case needs "n2" to pass the network lookup and fail on the peer. In the first
    // case neither object exists, and the network's assertion is the one expected.
    run(network_msg("n2"));
    l.got.clear();
    for (const tcase& c : cases) {
        log_capture log;
        run(c.msg);
        EXPECT_TRUE(log.contains(c.assertion)) << log.text();
    }
    EXPECT_TRUE(l.got.empty());
    EXPECT_TRUE(f.u.find_network("n2")->members.empty());
    EXPECT_EQ(f.link.closes, 0);
}

TEST_F(model_events, domains_are_linked_and_unlinked_by_name)
{
    run(network_msg("gw", "dom"));
    run(network_msg("other", "dom"));
    // This record names a domain that does not exist yet; the peer gets its pointer when the
    // domain arrives.
    peer_info r;
    r.peer.id = "p1";
    r.peer.vpn_domain = "dom";
    bytes pm(1, char(IPC_set_peer));
    peer_info_write(pm, r);
    run(pm);
    l.got.clear();

    run(domain_msg("dom", "gw"));
    ui_domain* d = f.u.find_domain("dom");
    EXPECT_EQ(f.u.find_peer("p1")->domain, d);
    EXPECT_EQ(f.u.find_network("gw")->domain, d);
    // Not the domain's own network: it gets it at its next set_network.
    EXPECT_EQ(f.u.find_network("other")->domain, nullptr);
    run(network_msg("other", "dom"));
    EXPECT_EQ(f.u.find_network("other")->domain, d);
    run(domain_msg("dom", "gw"));

    run(id_msg(IPC_ev_del_domain, "dom"));
    // Listeners are called even for an unknown name; with no domain to show, the trace has "-".
    run(id_msg(IPC_ev_del_domain, "nothing"));
    EXPECT_EQ(f.u.find_peer("p1")->domain, nullptr);
    EXPECT_EQ(f.u.find_network("gw")->domain, nullptr);
    EXPECT_EQ(f.u.find_network("other")->domain, nullptr);
    EXPECT_EQ(l.got, (std::vector<std::string>{"new domain dom", "changed 50", "set network other", "set domain dom",
                                               "del domain dom", "del domain -"}));
    // A short domain record creates nothing.
    bytes cut = domain_msg("half", "gw");
    cut.resize(cut.size() - 3);
    run(cut);
    EXPECT_EQ(f.u.find_domain("half"), nullptr);
    EXPECT_EQ(f.link.closes, 1);
}

TEST_F(model_events, senders_write_the_requests)
{
    ui_ipc_send_network_op(f.u, "n1", 1, 0);
    vpn_domain_cfg cfg;
    ui_ipc_send_mod_domain(f.u, "dom", cfg);
    ASSERT_EQ(f.link.sent.size(), 2u);
    // The type byte 07, the name behind its length (02, then 6e 31 for "n1"), and the arguments 1
    // and 0 in one byte each.
    EXPECT_EQ(lower_hex(f.link.sent[0]), "07" "026e31" "01" "00");
    bytes want(1, char(IPC_mod_domain));
    msg_put_string(want, "dom");
    vpn_domain_cfg_write(want, cfg);
    EXPECT_EQ(f.link.sent[1], want);
}
