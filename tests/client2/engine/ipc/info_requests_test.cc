// Information and diagnostic requests in an engine of the test's own: the
// command-line client's listing and single records, statistics
// subscriptions, the IPv6 installation's waiter, the remote test and
// malformed requests.

#include "client2/engine/store/peer_files.h"
#include "client2/shared/shared_state.h"
#include "../engine_fixture.h"
#include "platform/socket.h"
#include "support/log_capture.h"

#include <map>

namespace {

// These tests feed raw request messages from a client into an engine of their own and check the
// bytes that come back. A test first plants networks, peers, members and links straight into the
// engine's state, then calls request() and drains the client's queue with take() or types(), so
// each later check sees only new messages. Listing records are decoded field by field into plain
// structs by two readers kept independent of the engine's own code. Besides the replies, the tests
// check what must not happen: messages to other clients, second jobs, or state left behind by a
// bad request.
struct listed_network {
    std::string id, name;
    uint8_t online = 0;
    uint32_t bits = 0;
    std::vector<std::string> join_requests;
    uint32_t addr = 0, mask = 0, capacity = 0, members = 0;
    uint16_t owned = 0;
    std::string owner;
};

// The fields kind, tcp, addr and port all describe one link, the first active one, and kind is 0
// when there is none. The IPv6 address is kept as 16 raw bytes rather than text.
struct listed_peer {
    std::string id, nickname;
    uint32_t ip4 = 0;
    std::string ip6;
    uint8_t online = 0, kind = 0, tcp = 0;
    uint32_t addr = 0;
    uint16_t port = 0, member_flag = 0;
    uint32_t alias = 0, number = 0;
};

// Read from the wire format, not with the engine's or the client's code.
listed_network read_network(const bytes& m)
{
    // The record carries no field tags, so the reads must keep the wire order exactly; a field
    // added or moved on the engine's side shifts all that follow it.
    parser p(m);
    EXPECT_EQ(msg_get_u8(p), IPC_list_network);
    listed_network n;
    n.id = msg_get_string(p);
    n.name = msg_get_string(p);
    n.online = msg_get_u8(p);
    n.bits = msg_get_u32(p);
    // The count is read once, in the loop's initialiser, because reading it moves the parser on.
    // With a count of 0 the body never runs and the parser already stands at the address.
    for (uint32_t i = get_len(p); i > 0; i--)
        n.join_requests.push_back(msg_get_string(p));
    n.addr = msg_get_u32(p);
    n.mask = msg_get_u32(p);
    n.capacity = msg_get_u32(p);
    n.members = msg_get_u32(p);
    n.owned = msg_get_u16(p);
    n.owner = msg_get_string(p);
    // Catches a record that grew at its end, which the field reads alone would not notice.
    EXPECT_TRUE(p.at_end());
    return n;
}

listed_peer read_peer(const bytes& m)
{
    parser p(m);
    EXPECT_EQ(msg_get_u8(p), IPC_list_peer);
    listed_peer r;
    r.id = msg_get_string(p);
    r.nickname = msg_get_string(p);
    r.ip4 = msg_get_u32(p);
    // The address has no length prefix, so the string must be sized to 16 before the parser writes
    // into its buffer.
    r.ip6.resize(16);
    p.read(r.ip6.data(), 16);
    r.online = msg_get_u8(p);
    r.kind = msg_get_u8(p);
    r.tcp = msg_get_u8(p);
    r.addr = msg_get_u32(p);
    r.port = msg_get_u16(p);
    r.member_flag = msg_get_u16(p);
    r.alias = msg_get_u32(p);
    r.number = msg_get_u32(p);
    EXPECT_TRUE(p.at_end());
    return r;
}

class info_requests : public engine_fixture {
protected:
    // This is the id that ownership is judged by: a network whose owner equals it is listed as
    // owned by this computer.
    info_requests() { cfg.username = "111-111-111"; }

    // The returned pointer is borrowed: the local reference ends on return, and the engine's own
    // keeps the network alive. The name is derived from the id, so "net-1" is listed as "net-1
    // name".
    network* add_network(const std::string& id, const std::string& owner)
    {
        auto net = ref_ptr<network>::adopt(new network);
        net->rec.id = id;
        net->rec.name = id + " name";
        net->rec.owner = owner;
        eng.ros().add_network(id, net);
        return net.get();
    }

    // The network owns the member, under the peer's id. The raw pointer is taken before the move,
    // which empties m. Adding the same peer to a network twice would destroy the first member and
    // leave its pointer dangling.
    member* add_member(network* net, peer* p)
    {
        auto m = std::make_unique<member>();
        m->net = net;
        m->p = p;
        member* raw = m.get();
        net->members[p->id] = std::move(m);
        return raw;
    }

    // Links are appended, so the order of calls is the order in which the listing looks for an
    // active one.
    struct link* add_link(peer* p, uint8_t kind, bool active)
    {
        ref_ptr<struct link> l = eng.tun().make_link(p->tun);
        l->kind = kind;
        l->active = active;
        p->tun.links.push_back(l);
        return l.get();
    }
};

// The end mark is the bare request type sent back, which lets a client tell an empty list from one
// still on its way.
TEST_F(info_requests, list_without_networks_is_only_its_end)
{
    ipc_peer* cli = client();
    request(cli, msg_of(IPC_get_list));
    EXPECT_EQ(take(cli), std::vector<bytes>{msg_of(IPC_get_list)});
}

TEST_F(info_requests, list_of_an_owned_gateway_network_with_one_member)
{
    ipc_peer* cli = client();
    ipc_peer* other = client();
    network* net = add_network("net-1", cfg.username);
    net->rec.online = 1;
    net->rec.bits = NBIT_roaming | 0x3;
    net->rec.capacity = 5;
    net->rec.join_requests = {"333-333-333", "444-444-444"};
    // Must match the name of the domain adopted below: the listed address and mask are that
    // domain's, 0x0a000001 and 0xffffff00, as the network record is given none here.
    net->rec.vpn_domain = "Office";
    auto office =
        std::make_unique<vpn_domain>("Office", std::make_unique<mem_tap>("Office", seams()), &eng.vpn(), eng.ctx());
    office->addr = 0x0a000001;
    office->mask = 0xffffff00;
    // The address and mask are set before this call because the move leaves office empty.
    eng.vpn().adopt_domain(std::move(office));

    peer* bob = known_peer("222-222-222");
    bob->nickname = "bob";
    bob->vip4_addr = 0x05010203;
    bob->vip6_addr[15] = 9;
    bob->status_bits = 0x00100000;
    // The inactive link comes first on purpose; a listing that simply took the first link would
    // report the relay and fail.
    add_link(bob, LINK_T_relay, false);
    struct link* direct = add_link(bob, LINK_T_direct, true);
    direct->tcp = true;
    direct->remote_ip4 = 0xc0a80001;
    direct->remote_port = 4000;
    member* m = add_member(net, bob);
    m->rec.online = 1;
    // Listed as member_flag 1 because this client owns the network; the next test sets the same
    // bit in a foreign network and expects 0.
    m->rec.suspended = 1;
    shared_peer_cfg pc = cfg.peer_defaults;
    pc.mask = PCM_alias;
    pc.alias_addr = 0x0a0a0a0a;
    engine_save_peer_pc(cfg, bob->id, pc);

    request(cli, msg_of(IPC_get_list));
    std::vector<bytes> got = take(cli);
    // One network record, one peer record and the end mark, in that order.
    ASSERT_EQ(got.size(), 3u);
    listed_network n = read_network(got[0]);
    EXPECT_EQ(n.id, "net-1");
    EXPECT_EQ(n.name, "net-1 name");
    EXPECT_EQ(n.online, 1);
    EXPECT_EQ(n.bits, NBIT_roaming | 0x3);
    EXPECT_EQ(n.join_requests, (std::vector<std::string>{"333-333-333", "444-444-444"}));
    EXPECT_EQ(n.addr, 0x0a000001u);
    EXPECT_EQ(n.mask, 0xffffff00u);
    EXPECT_EQ(n.capacity, 5u);
    // One more than the members map holds: only bob was added, yet 2 is reported.
    EXPECT_EQ(n.members, 2u);
    EXPECT_EQ(n.owned, 1);
    EXPECT_EQ(n.owner, "This computer");

    listed_peer r = read_peer(got[1]);
    EXPECT_EQ(r.id, "222-222-222");
    EXPECT_EQ(r.nickname, "bob");
    EXPECT_EQ(r.ip4, 0x05010203u);
    // Built from a count because a literal starting with zero bytes would end at the first of
    // them.
    EXPECT_EQ(r.ip6, std::string(15, '\0') + "\x09");
    EXPECT_EQ(r.online, 1);
    EXPECT_EQ(r.kind, LINK_T_direct) << "the first active link";
    EXPECT_EQ(r.tcp, 1);
    EXPECT_EQ(r.addr, 0xc0a80001u);
    EXPECT_EQ(r.port, 4000);
    EXPECT_EQ(r.member_flag, 1);
    EXPECT_EQ(r.alias, 0x0a0a0a0au);
    EXPECT_EQ(r.number, 0x00100000u);
    EXPECT_EQ(got[2], msg_of(IPC_get_list));
    EXPECT_TRUE(take(other).empty()) << "the listing goes to the requester only";
}

TEST_F(info_requests, list_names_each_owner_and_marks_only_owned_networks)
{
    ipc_peer* cli = client();
    peer* bob = known_peer("222-222-222");
    bob->nickname = "bob";
    network* mailed = add_network("a", "555-555-555");
    // The length 21 covers the 16 characters of the address, a zero byte and "junk". The listing
    // must stop at the zero, and it must prefer the address to the owner's id.
    mailed->rec.owner_email = std::string("boss@example.org\0junk", 21);
    add_network("b", "000-000-000");
    add_network("c", "222-222-222");
    add_network("d", "999-999-999");
    add_network("e", cfg.username);
    network* foreign = add_network("f", "999-999-999");
    foreign->rec.bits = NBIT_roaming; // its domain is not here: no address
    foreign->rec.vpn_domain = "Elsewhere";
    member* m = add_member(foreign, bob);
    m->rec.suspended = 1;

    request(cli, msg_of(IPC_get_list));
    // Keyed by id, so the test does not depend on the order in which networks are listed.
    std::map<std::string, listed_network> nets;
    std::vector<listed_peer> peers;
    for (const bytes& b : take(cli)) {
        if (uint8_t(b[0]) == IPC_list_network) {
            listed_network n = read_network(b);
            nets[n.id] = n;
        } else if (uint8_t(b[0]) == IPC_list_peer) {
            peers.push_back(read_peer(b));
        }
    }
    // The owner text takes one of four forms: the mail address if there is one, "This computer"
    // for the own id, nickname and id for a known peer, and otherwise "None". Both 000-000-000 and
    // the unknown 999-999-999 end in that last case.
    const struct {
        const char* id;
        const char* owner;
        uint16_t owned;
    } cases[] = {
        {"a", "boss@example.org", 0}, {"b", "None", 0}, {"c", "bob (222-222-222)", 0},
        {"d", "None", 0},             {"e", "This computer", 1}, {"f", "None", 0},
    };
    ASSERT_EQ(nets.size(), 6u);
    for (const auto& c : cases) {
        // Indexing the map with a missing id would create an empty record; it would still fail
        // here, as no expected owner is empty.
        EXPECT_EQ(nets[c.id].owner, c.owner) << c.id;
        EXPECT_EQ(nets[c.id].owned, c.owned) << c.id;
    }
    EXPECT_EQ(nets["f"].addr, 0u);
    EXPECT_EQ(nets["f"].members, 2u);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].member_flag, 0) << "not this client's network";
    EXPECT_EQ(peers[0].kind, 0) << "no active link";
    EXPECT_EQ(peers[0].alias, 0u) << "no alias in the defaults";
}

TEST_F(info_requests, single_records_go_to_the_requester_only)
{
    ipc_peer* cli = client();
    ipc_peer* other = client();
    known_peer("222-222-222");
    network* gw = add_network("gw", "999-999-999");
    gw->rec.bits = NBIT_roaming;
    gw->rec.vpn_domain = "Office";
    eng.vpn().adopt_domain(
        std::make_unique<vpn_domain>("Office", std::make_unique<mem_tap>("Office", seams()), &eng.vpn(), eng.ctx()));
    add_network("plain", "999-999-999");

    // A found record is followed by a closing message, while an unknown id gets the closing
    // message alone. Only "gw", whose domain exists in the engine, has a domain message in
    // between.
    const struct {
        bytes msg;
        std::vector<uint8_t> types;
        uint8_t result;
    } cases[] = {
        {with_text(IPC_get_peer, "222-222-222"), {IPC_set_peer, IPC_get_peer}, IPCR_ok},
        {with_text(IPC_get_peer, "999-999-999"), {IPC_get_peer}, IPCR_not_found},
        {with_text(IPC_get_network, "gw"), {IPC_set_network, IPC_ev_set_domain, IPC_get_network}, IPCR_ok},
        {with_text(IPC_get_network, "plain"), {IPC_set_network, IPC_get_network}, IPCR_ok},
        {with_text(IPC_get_network, "none"), {IPC_get_network}, IPCR_not_found},
    };
    for (const auto& c : cases) {
        request(cli, c.msg);
        std::vector<bytes> got = take(cli);
        std::vector<uint8_t> t;
        for (const bytes& b : got)
            t.push_back(uint8_t(b[0]));
        EXPECT_EQ(t, c.types) << int(c.msg[0]);
        // The closing message is two bytes: the request's type and the result.
        EXPECT_EQ(got.back(), bytes({char(c.msg[0]), char(c.result)}));
        EXPECT_TRUE(take(other).empty());
    }
}

TEST_F(info_requests, statistics_subscriptions)
{
    ipc_peer* cli = client();
    peer* bob = known_peer("222-222-222");
    add_link(bob, LINK_T_direct, true);
    auto stats_req = [](const std::string& id, uint8_t on) {
        bytes m = with_text(IPC_req_stats, id);
        msg_put_u8(m, on);
        return m;
    };

    request(cli, stats_req("222-222-222", 1));
    EXPECT_EQ(types(cli), std::vector<uint8_t>{IPC_ev_peer_stats}) << "a new subscription hears at once";
    EXPECT_TRUE(bob->stats_clients.count(cli));
    // Repeating the request with 7 instead of 1 brings no second report, so the immediate one
    // belongs to the start of a subscription, not to each request.
    request(cli, stats_req("222-222-222", 7));
    EXPECT_TRUE(types(cli).empty()) << "already subscribed";
    request(cli, stats_req("222-222-222", 0));
    EXPECT_FALSE(bob->stats_clients.count(cli));

    // An empty id means all peers; this subscription is asked of the IPC side instead of a single
    // peer's stats_clients.
    request(cli, stats_req("", 1));
    EXPECT_TRUE(eng.ipc().wants_all_stats(cli));
    request(cli, stats_req("", 0));
    EXPECT_FALSE(eng.ipc().wants_all_stats(cli));

    // An unknown peer is ignored without a reply, and the connection stays open, unlike with a
    // malformed request.
    request(cli, stats_req("999-999-999", 1));
    EXPECT_TRUE(types(cli).empty());
    EXPECT_TRUE(eng.ipc().has_client(cli));
}

// The installation job is only queued in the seams here, so the test plays its completion by
// calling on_load_ipv6_stack itself.
TEST_F(info_requests, ipv6_installation_keeps_one_waiter)
{
    ipc_peer* first = client();
    ipc_peer* second = client();
    request(first, msg_of(IPC_load_ipv6));
    EXPECT_TRUE(take(first).empty());
    EXPECT_EQ(seams().named("load_ipv6_stack"), std::vector<std::string>{"load_ipv6_stack queued"});

    request(second, msg_of(IPC_load_ipv6));
    // Result 5 refuses the second client while the first one's job is pending. The bytes are
    // spelled out, so a renumbered message type would show up here.
    EXPECT_EQ(take(second), std::vector<bytes>{bytes("\x2b\x05", 2)});
    EXPECT_EQ(seams().named("load_ipv6_stack").size(), 1u) << "no second job";

    log_capture log;
    // A marker value that the probe must overwrite. The real level depends on the machine, so the
    // log line is checked against whatever was found.
    st.ipv6_level = 9;
    eng.ipc().on_load_ipv6_stack(true);
    EXPECT_NE(st.ipv6_level, 9) << "probed again";
    EXPECT_TRUE(log.contains("vpn: IPv6 support is: " + std::to_string(st.ipv6_level) + "\n")) << log.text();
    // The new state goes to both clients, but the answer only to the one that waited, and after
    // the state.
    EXPECT_EQ(types(first), (std::vector<uint8_t>{IPC_set_state, IPC_load_ipv6}));
    EXPECT_EQ(types(second), std::vector<uint8_t>{IPC_set_state});
    EXPECT_EQ(eng.ipc().ipv6_waiter, nullptr);
    EXPECT_TRUE(temp_dir::exists(file("t2-engine.ini"))) << "state saved";

    // A failed job answers 2; a waiter that left gets nothing, but the
    // state still goes out.
    request(second, msg_of(IPC_load_ipv6));
    eng.ipc().on_load_ipv6_stack(false);
    EXPECT_EQ(take(second).back(), bytes("\x2b\x02", 2));
    request(first, msg_of(IPC_load_ipv6));
    // Dropping the client must also clear it as waiter, or the completion below would answer a
    // connection that is gone.
    first->drop();
    eng.ipc().on_load_ipv6_stack(true);
    EXPECT_EQ(types(second), std::vector<uint8_t>{IPC_set_state});
}

TEST_F(info_requests, remote_test_of_an_unknown_peer_reports_value_2)
{
    ipc_peer* cli = client();
    bytes m = msg_of(IPC_remote_test_start);
    msg_put_u16(m, 1);
    msg_put_string(m, "999-999-999");
    msg_put_string(m, "udp 4");
    request(cli, m);

    std::vector<bytes> got = take(cli);
    ASSERT_EQ(got.size(), 1u);
    parser p(got[0]);
    EXPECT_EQ(msg_get_u8(p), IPC_ev_remote_test);
    EXPECT_EQ(msg_get_string(p), "") << "the local test knows no such peer";
    // The explicit length 7 is needed because the report contains zero bytes; its last byte is the
    // value 2.
    EXPECT_EQ(msg_get_string(p), bytes("\0\0\0\0\x01\x00\x02", 7));
    EXPECT_TRUE(p.at_end());

    // A peer that takes remote tests is asked through its tunnel; its
    // report comes later.
    peer* bob = known_peer("222-222-222");
    // Matches the 1 that the request to bob carries ahead of the peer id.
    bob->test_versions = {1};
    bob->bits = PBIT_remote_test | PBIT_current;
    int fd = -1;
    ASSERT_EQ(sk_udp_create(fd), 0);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The link needs a
    // real socket because the test's payload is actually sent; nobody has to answer, as only the
    // outgoing counter is checked.
    ASSERT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
    ref_ptr<struct link> l = eng.tun().make_link(bob->tun);
    l->kind = LINK_T_direct;
    l->active = true;
    l->remote_ip4 = ip4_loopback;
    l->remote_port = 9;
    l->sk_udp = ref_ptr<udp_sock>::adopt(new udp_sock(loop, &eng.tun(), fd, ip4_loopback, 0));
    bob->tun.links.push_back(l);
    bytes to_bob = msg_of(IPC_remote_test_start);
    msg_put_u16(to_bob, 1);
    msg_put_string(to_bob, "222-222-222");
    msg_put_string(to_bob, "udp 4");
    request(cli, to_bob);
    EXPECT_EQ(l->stats.packets_out.total, 1u) << "the test's payload left on bob's link";
    EXPECT_TRUE(take(cli).empty());
    // The client is remembered so that bob's later report can be passed on to it.
    EXPECT_EQ(eng.ipc().remote_test_target, cli);
}

TEST_F(info_requests, malformed_requests_drop_the_client_with_nothing_done)
{
    // Takes the message by value, so the byte is added to a copy.
    auto extra = [](bytes m) {
        m.push_back('\0');
        return m;
    };
    bytes stats = with_text(IPC_req_stats, "");
    bytes netw = with_text(IPC_get_t2_netw, "net-1");
    bytes test = msg_of(IPC_remote_test_start);
    msg_put_u16(test, 1);
    // Most cases carry one byte too many. Others stop early: stats lacks its on/off byte, test
    // ends after its number, and the bare IPC_get_t2_info lacks the second byte that the last test
    // sends. The final two are listing records, which the engine sends and does not accept.
    const bytes cases[] = {
        extra(msg_of(IPC_update_get_version)),
        extra(msg_of(IPC_update_get_package)),
        msg_of(IPC_get_t2_info),
        extra(bytes("\x21\x05", 2)),
        netw,
        stats,
        extra(msg_of(IPC_get_list)),
        extra(with_text(IPC_get_peer, "222-222-222")),
        extra(with_text(IPC_get_network, "net-1")),
        extra(msg_of(IPC_load_ipv6)),
        test,
        bytes{char(IPC_list_network)},
        bytes{char(IPC_list_peer)},
    };
    // Makes the peer lookup one that would succeed, so a request acted on despite its extra byte
    // would not pass as merely unknown.
    known_peer("222-222-222");
    for (const bytes& m : cases) {
        seams().reset();
        // Each case needs a fresh client because the previous one was dropped; afterwards the
        // pointer serves only as a key for has_client.
        ipc_peer* cli = client();
        log_capture log;
        request(cli, m);
        EXPECT_FALSE(eng.ipc().has_client(cli)) << int(m[0]);
        EXPECT_TRUE(seams().calls.empty()) << int(m[0]);
        EXPECT_EQ(eng.ipc().ipv6_waiter, nullptr);
        EXPECT_EQ(st.update_requester, 0u);
        EXPECT_FALSE(log.contains("not built")) << int(m[0]) << " " << log.text();
    }
}

// A well-formed request that cannot be served now is not an error: the client stays connected and
// hears nothing, whereas the same two bytes with one more appended get it dropped above.
TEST_F(info_requests, server_information_is_not_asked_while_offline)
{
    ipc_peer* cli = client();
    log_capture log;
    request(cli, bytes("\x21\x05", 2));
    EXPECT_TRUE(eng.ipc().has_client(cli));
    EXPECT_FALSE(log.contains("msg_t2_info")) << log.text();
    EXPECT_TRUE(take(cli).empty());
}

} // namespace
