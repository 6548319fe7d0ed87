// The servers' network descriptions and the messages about this client's
// standing in a network, sent by the test control server to an engine that
// logged in over loopback: the records and events each field makes, the
// peers and members it creates and deletes, the going online it asks for,
// the notice, eviction and online status, and what ends the session.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_notice.h"
#include "client2/engine/store/peer_files.h"
#include "client2/shared/server_msg_types.h"
#include "platform/file.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

const std::string self = "100-000-001";
const std::string pa = "200-000-001";
const std::string pb = "200-000-002";

// A msg_net_info message, field by field.
struct net_info {
    explicit net_info(const std::string& id)
    {
        msg_put_u8(m, msg_net_info);
        msg_put_string(m, id);
    }
    net_info& u32(uint8_t tag, uint32_t v)
    {
        msg_put_u8(m, tag);
        msg_put_u32(m, v);
        return *this;
    }
    net_info& text(uint8_t tag, const std::string& t)
    {
        msg_put_u8(m, tag);
        msg_put_string(m, t);
        return *this;
    }
    // Written as given, a repeated id too.
    net_info& set(uint8_t tag, uint8_t op, const std::vector<std::string>& ids)
    {
        msg_put_u8(m, tag);
        msg_put_u8(m, op);
        put_len(m, static_cast<uint32_t>(ids.size()));
        for (const std::string& id : ids)
            msg_put_string(m, id);
        return *this;
    }
    net_info& notice(uint8_t flag, uint32_t rev, const std::string& t = "")
    {
        msg_put_u8(m, 140);
        msg_put_u8(m, flag);
        msg_put_u32(m, rev);
        msg_put_u32(m, 0);
        if (flag)
            msg_put_string(m, t);
        return *this;
    }
    net_info& raw(const bytes& b)
    {
        m += b;
        return *this;
    }
    bytes m;
};

bytes with_id(uint8_t type, const std::string& id, std::initializer_list<uint8_t> tail)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_string(m, id);
    for (uint8_t b : tail)
        msg_put_u8(m, b);
    return m;
}

// One network with this client and the two peers as members.
bytes two_members(const std::string& id) { return net_info(id).set(131, 0x10, {self, pa, pb}).m; }

bool file_exists(const std::string& path)
{
    std::string data;
    return os_read_file(path, data);
}

struct member_event {
    std::string net, peer;
    shared_member rec;
};

class net_msgs : public testing::Test {
protected:
    net_msgs() { fresh(); }

    // A new engine and server in a new folder.
    void fresh()
    {
        env.reset();
        env = std::make_unique<session_env>();
        // Logs in as `self` with the password method.
        env->server.login.accounts.add(self, "secret");
        env->cfg.username = self;
        env->cfg.login_pass = "secret";
        env->st.create_acc = false;
        // Peers are placed in "Null" while no other domain is built.
        env->eng.vpn().add_vpn_domain(vpn_null_domain, false);
        seen = 0;
    }

    void login()
    {
        ASSERT_TRUE(env->server_ok);
        ASSERT_TRUE(env->eng.ses().connmgr_go_online(true));
        ASSERT_TRUE(env->online()) << env->logs.text();
    }

    // Sends a server message and turns the loop until the engine handled
    // it: a notice reply with result 0 follows it, which the engine only
    // logs, and messages are handled in the order they come.
    void deliver(const bytes& payload)
    {
        std::string probe = "probe-" + std::to_string(++probes);
        bytes after;
        msg_put_u8(after, msg_t2_netw);
        msg_put_string(after, probe);
        msg_put_u8(after, 0);
        env->server.send_all(payload);
        env->server.send_all(after);
        ASSERT_TRUE(turn_until([&] { return env->logs.contains("ses: >> msg_t2_netw, [" + probe + "] 0"); }));
    }

    // The events since the last take, without batch brackets and states.
    std::vector<bytes> take_events()
    {
        std::vector<bytes> out;
        for (size_t i = seen; i < env->events.written.size(); i++) {
            const bytes& e = env->events.written[i];
            if (!e.empty() && uint8_t(e[0]) != IPC_batch && uint8_t(e[0]) != IPC_set_state)
                out.push_back(e);
        }
        seen = env->events.written.size();
        return out;
    }

    static std::vector<std::string> ids_of(const std::vector<bytes>& events, uint8_t type)
    {
        std::vector<std::string> out;
        for (const bytes& e : events)
            if (uint8_t(e[0]) == type) {
                parser p(e);
                p.take(1);
                out.push_back(msg_get_string(p));
            }
        return out;
    }

    static std::vector<member_event> members_of(const std::vector<bytes>& events)
    {
        std::vector<member_event> out;
        for (const bytes& e : events)
            if (uint8_t(e[0]) == IPC_set_member) {
                parser p(e);
                p.take(1);
                member_event m;
                m.net = msg_get_string(p);
                m.peer = msg_get_string(p);
                shared_member_read(p, m.rec);
                out.push_back(m);
            }
        return out;
    }

    static shared_network last_network(const std::vector<bytes>& events)
    {
        shared_network r;
        for (const bytes& e : events)
            if (uint8_t(e[0]) == IPC_set_network) {
                parser p(e);
                p.take(1);
                shared_network_read(p, r);
            }
        return r;
    }

    // What the engine sent the servers of one type, fields after the type.
    std::vector<bytes> sent(uint8_t type) const
    {
        std::vector<bytes> out;
        for (const ts_received& r : env->server.of_type(type))
            out.push_back(r.payload.substr(1));
        return out;
    }

    network* net(const std::string& id) { return env->eng.ros().find_network(id); }
    peer* pr(const std::string& id) { return env->eng.ros().find_peer(id); }
    std::string file(const std::string& name) const { return env->cfg.config_dir + "/" + name; }
    std::vector<std::string> calls(const std::string& prefix) const { return env->rec.calls.named(prefix); }

    // Gives the peer's tunnel links of the given kinds.
    void give_links(peer* p, std::initializer_list<uint8_t> kinds)
    {
        for (uint8_t k : kinds) {
            ref_ptr<struct link> l = env->eng.tun().make_link(p->tun);
            l->kind = k;
            p->tun.links.push_back(l);
        }
    }

    static std::vector<uint8_t> link_kinds(const peer* p)
    {
        std::vector<uint8_t> out;
        for (const auto& l : p->tun.links)
            out.push_back(l->kind);
        return out;
    }

    std::unique_ptr<session_env> env;
    size_t seen = 0;
    int probes = 0;
};

// Each row applies its messages to a fresh network "N" of a logged-in
// engine and checks the record that the last set_network event carried.
TEST_F(net_msgs, each_field_lands_in_the_network_record)
{
    struct row {
        const char* name;
        std::vector<bytes> msgs;
        std::function<void(const shared_network&)> check;
    };
    const std::vector<row> rows = {
        {"plain fields",
         {net_info("N").text(1, pa).u32(129, 7).u32(136, 9).text(143, "Name").text(144, "o@example.org")
              .raw(hex_bytes("8b 05 05") + "hello").m},
         [](const shared_network& r) {
             EXPECT_EQ(r.owner, pa);
             EXPECT_EQ(r.capacity, 7u);
             EXPECT_EQ(r.extra, 9u);
             EXPECT_EQ(r.name, "Name");
             EXPECT_EQ(r.owner_email, "o@example.org");
             EXPECT_EQ(r.welcome, "hello");
         }},
        {"bits lose 0x4000", {net_info("N").u32(133, 0x4014).m},
         [](const shared_network& r) { EXPECT_EQ(r.bits, 0x14u); }},
        {"ban ADD adds, DEL removes only those named",
         {net_info("N").set(137, 0x10, {"1", "2", "3"}).m, net_info("N").set(137, 0x20, {"2", "9"}).m},
         [](const shared_network& r) { EXPECT_EQ(r.banned, (std::set<std::string>{"1", "3"})); }},
        {"ban SET replaces; with no ids it empties",
         {net_info("N").set(137, 0x10, {"1"}).m, net_info("N").set(137, 0x00, {"2"}).m,
          net_info("N").set(137, 0x00, {}).set(137, 0x10, {"5"}).m},
         [](const shared_network& r) { EXPECT_EQ(r.banned, (std::set<std::string>{"5"})); }},
        {"this client is never banned", {net_info("N").set(137, 0x10, {self, "4"}).m},
         [](const shared_network& r) { EXPECT_EQ(r.banned, (std::set<std::string>{"4"})); }},
        {"join requests: the whole operation byte decides, so 0x21 adds",
         {net_info("N").u32(134, 0x200).set(141, 0x00, {"1"}).m, net_info("N").set(141, 0x21, {"2"}).m},
         [](const shared_network& r) { EXPECT_EQ(r.join_requests, (std::set<std::string>{"1", "2"})); }},
        {"perm without 0x200 empties the join requests",
         {net_info("N").set(141, 0x10, {"1"}).m, net_info("N").u32(134, 0x18).m},
         [](const shared_network& r) {
             EXPECT_EQ(r.perm, 0x18u);
             EXPECT_TRUE(r.join_requests.empty());
         }},
        {"a notice with text is taken", {net_info("N").notice(7, 3, "read me").m},
         [](const shared_network& r) {
             EXPECT_EQ(r.notice, "read me");
             EXPECT_EQ(r.notice_rev, 3u);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        login();
        for (const bytes& m : r.msgs)
            deliver(m);
        shared_network last = last_network(take_events());
        EXPECT_EQ(last.id, "N");
        r.check(last);
    }
}

// A new network, its members and their peers arrive in one batch; this
// client's own id makes no peer; every new peer is asked about, one with a
// recent stored nickname too (it shows meanwhile): only the answer says
// which tunnel format the peer speaks, and without it a peer made again
// after a new login passed for a legacy one.
TEST_F(net_msgs, members_make_peers_in_one_batch)
{
    login();
    engine_save_peer_sta(env->cfg, pb, session_loop().now_sec(), "bee");
    size_t first_event = env->events.written.size();
    deliver(two_members("N"));
    std::vector<bytes> events = take_events();

    EXPECT_EQ(ids_of(events, IPC_set_peer), (std::vector<std::string>{pa, pb}));
    std::set<std::string> member_ids;
    for (const member_event& m : members_of(events)) {
        EXPECT_EQ(m.net, "N");
        member_ids.insert(m.peer);
    }
    EXPECT_EQ(member_ids, (std::set<std::string>{pa, pb}));
    EXPECT_EQ(pr(self), nullptr);
    EXPECT_EQ(pr(pb)->nickname, "bee");
    ASSERT_NE(pr(pa), nullptr);
    EXPECT_EQ(pr(pa)->members.size(), 1u);
    EXPECT_EQ(net("N")->members.size(), 2u);

    ASSERT_TRUE(turn_until([&] { return sent(msg_t2_info).size() >= 2; }));
    std::vector<bytes> asks;
    for (const std::string& id : {pa, pb}) {
        bytes ask;
        msg_put_string(ask, id);
        msg_put_u8(ask, 0x41);
        asks.push_back(ask);
    }
    EXPECT_EQ(sent(msg_t2_info), asks);

    // Every event of the description lies inside one pair of brackets.
    const auto& w = env->events.written;
    size_t open = first_event;
    while (open < w.size() && !(uint8_t(w[open][0]) == IPC_batch && w[open][1] == 1))
        open++;
    size_t close = open;
    while (close < w.size() && !(uint8_t(w[close][0]) == IPC_batch && w[close][1] == 0))
        close++;
    ASSERT_LT(close, w.size());
    size_t inside = 0;
    for (size_t i = first_event; i < close; i++) {
        uint8_t type = uint8_t(w[i][0]);
        if (type == IPC_set_peer || type == IPC_set_member || type == IPC_set_network) {
            EXPECT_GT(i, open) << "event " << int(type) << " before the batch";
            inside++;
        }
    }
    // The replies about this client and about pa may come meanwhile.
    size_t described = 0;
    for (const bytes& e : events) {
        uint8_t type = uint8_t(e[0]);
        described += type == IPC_set_peer || type == IPC_set_member || type == IPC_set_network;
    }
    EXPECT_EQ(inside, described) << "every event of the description lies in that batch";
    // Each new peer is placed; an ordinary network moves neither.
    for (const std::string& id : {pa, pb}) {
        ASSERT_NE(pr(id)->vpn, nullptr) << id;
        EXPECT_EQ(pr(id)->vpn_domain, vpn_null_domain) << id;
    }
}

TEST_F(net_msgs, a_member_leaving_its_last_network_takes_the_peer_and_its_file)
{
    login();
    deliver(two_members("N"));
    deliver(net_info("M").set(131, 0x10, {pa}).m);
    std::string cfg_file;
    ASSERT_TRUE(peer_file_path(env->cfg, "t2-cfg-", pb, cfg_file));
    ASSERT_TRUE(os_write_text(cfg_file, "x"));
    take_events();

    // pa stays in M: only its membership of N goes, announced.
    deliver(net_info("N").set(131, 0x20, {pa, pb, "999-999-999", self}).m);
    std::vector<bytes> events = take_events();
    EXPECT_EQ(ids_of(events, IPC_ev_del_member), std::vector<std::string>{"N"});
    EXPECT_EQ(ids_of(events, IPC_del_peer), std::vector<std::string>{pb});
    EXPECT_EQ(pr(pb), nullptr);
    EXPECT_FALSE(file_exists(cfg_file));
    ASSERT_NE(pr(pa), nullptr);
    EXPECT_EQ(pr(pa)->members.size(), 1u);
    EXPECT_TRUE(net("N")->members.empty());
    // The unknown id and the own one are asserted and skipped.
    EXPECT_TRUE(env->logs.contains("assert p"));
    EXPECT_TRUE(env->logs.contains("id != ctx_.cfg.username"));
}

TEST_F(net_msgs, online_members_and_admins)
{
    login();
    deliver(two_members("N"));
    take_events();
    deliver(net_info("N").set(132, 0x10, {pa, "999-999-999"}).set(135, 0x00, {pb}).m);
    std::vector<member_event> ms = members_of(take_events());
    ASSERT_FALSE(ms.empty());
    EXPECT_EQ(net("N")->members.at(pa)->rec.online, 1);
    EXPECT_EQ(net("N")->members.at(pb)->rec.online, 0);
    EXPECT_EQ(net("N")->members.at(pb)->rec.admin, 1);
    EXPECT_EQ(net("N")->members.at(pa)->rec.admin, 0);
    EXPECT_TRUE(env->logs.contains("assert p"));

    deliver(net_info("N").set(132, 0x20, {pa}).set(135, 0x10, {pa}).set(135, 0x20, {pb}).m);
    EXPECT_EQ(net("N")->members.at(pa)->rec.online, 0);
    EXPECT_EQ(net("N")->members.at(pa)->rec.admin, 1);
    EXPECT_EQ(net("N")->members.at(pb)->rec.admin, 0);
    // SET of the online members changes nothing.
    deliver(net_info("N").set(132, 0x00, {pa, pb}).m);
    EXPECT_EQ(net("N")->members.at(pa)->rec.online, 0);
}

// A spoke of a gateway network that wants to be online asks again when a
// member (its gateway) comes online while the network is not.
TEST_F(net_msgs, a_spoke_asks_to_go_online_when_its_gateway_does)
{
    login();
    // Set after the login, whose synchronisation drops records of unknown networks.
    env->st.net_states["G"] = net_state{true, true};
    deliver(net_info("G").u32(133, NBIT_roaming).u32(142, MBIT_spoke).set(131, 0x10, {pa}).m);
    ASSERT_TRUE(turn_until([&] { return sent(msg_netop).size() == 1; }));
    EXPECT_EQ(net("G")->rec.online, 0) << "the server's model does not know G";
    deliver(net_info("G").set(132, 0x10, {pa}).m);
    ASSERT_TRUE(turn_until([&] { return sent(msg_netop).size() == 2; }));
    deliver(net_info("G").set(132, 0x20, {pa}).set(132, 0x10, {pa}).m);
    ASSERT_TRUE(turn_until([&] { return sent(msg_netop).size() == 3; }));
}

// The online status: the network's peers lose the links of their old
// standing (a peer that keeps direct links keeps them when the network
// goes online), the wanted-online record and the domain follow; the same
// status again only clears the pending mark.
TEST_F(net_msgs, online_status_prunes_links_and_records_the_state)
{
    login();
    deliver(two_members("N"));
    pr(pa)->bits = PBIT_keep_direct;
    give_links(pr(pa), {LINK_T_direct, LINK_T_relay, LINK_T_server});
    give_links(pr(pb), {LINK_T_direct, LINK_T_server});
    // Addresses that a new placing would replace.
    pr(pa)->vip4_addr = pr(pb)->vip4_addr = 0x01020304;
    take_events();
    env->rec.calls.reset();

    deliver(with_id(msg_t7_status, "N", {1}));
    EXPECT_EQ(net("N")->rec.online, 1);
    EXPECT_EQ(link_kinds(pr(pa)), std::vector<uint8_t>{LINK_T_direct});
    EXPECT_TRUE(pr(pb)->tun.links.empty());
    // Each tunnel was looked at again: pa's keeps its link, pb's, left
    // without one, was reset and its peer placed again.
    EXPECT_EQ(pr(pa)->vip4_addr, 0x01020304u);
    EXPECT_EQ(pr(pb)->vip4_addr, 0u);
    // N is no gateway network: its online state makes no domain.
    EXPECT_EQ(env->cfg.vpn.count(vpn_roaming_domain_name("N")), 0u);
    EXPECT_TRUE(env->st.net_states.at("N").online);
    win32_state saved(env->cfg);
    ASSERT_TRUE(saved.load());
    EXPECT_TRUE(saved.net_states.at("N").online);
    std::vector<bytes> events = take_events();
    EXPECT_EQ(last_network(events).online, 1);
    EXPECT_EQ(ids_of(events, IPC_set_peer), (std::vector<std::string>{pa, pb}));

    net("N")->online_pending = 1;
    env->rec.calls.reset();
    deliver(with_id(msg_t7_status, "N", {1}));
    EXPECT_EQ(net("N")->online_pending, 0);
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(env->rec.calls.calls.empty());

    deliver(with_id(msg_t23_msclient, "N", {1}));
    EXPECT_EQ(env->cfg.vpn.count(vpn_roaming_domain_name("N")), 0u);
    EXPECT_TRUE(env->rec.calls.calls.empty()) << "no adapter job for a network without a domain";
}

// The servers describe the networks before the synchronisation reply: a
// new network goes online as its stored record or the default says; one
// described again in the online state does not; replies to the engine's
// own requests answer no client.
TEST_F(net_msgs, new_networks_ask_to_go_online)
{
    env->st.net_states["900-000-002"] = net_state{false, false};
    env->st.net_states["900-000-003"] = net_state{true, false};
    std::vector<ts_delivery> none;
    for (const char* id : {"900-000-001", "900-000-002", "900-000-003"})
        env->server.networks.command({"add", id, std::string("net") + id[8], self}, none);
    login();
    ASSERT_TRUE(turn_until([&] { return sent(msg_netop).size() == 2; })) << sent(msg_netop).size() << env->logs.text();
    std::vector<bytes> asked;
    for (const char* id : {"900-000-001", "900-000-003"}) {
        bytes m;
        msg_put_string(m, id);
        msg_put_u8(m, 1);
        asked.push_back(m);
    }
    EXPECT_EQ(sent(msg_netop), asked);
    ASSERT_TRUE(turn_until([&] { return net("900-000-003")->rec.online == 1; }));
    EXPECT_EQ(net("900-000-002")->rec.online, 0);

    deliver(net_info("900-000-002").text(143, "again").m);
    EXPECT_EQ(sent(msg_netop).size(), 2u);
    EXPECT_TRUE(env->eng.ses().pending().waiting().empty());
    for (const bytes& e : env->events.written)
        EXPECT_NE(uint8_t(e[0]), IPC_network_op) << "an answer to nobody's request";
}

TEST_F(net_msgs, notices_are_fetched_only_when_newer_than_the_stored_one)
{
    login();
    engine_notice_store(env->cfg, "N", 5, "stored");
    deliver(net_info("N").notice(0, 0).m);
    EXPECT_EQ(net("N")->rec.notice, "");
    deliver(net_info("N").notice(0, 5).m);
    EXPECT_EQ(net("N")->rec.notice, "stored");
    EXPECT_TRUE(sent(msg_t2_netw).empty());

    deliver(net_info("N").notice(0, 6).m);
    EXPECT_EQ(net("N")->rec.notice, "");
    ASSERT_TRUE(turn_until([&] { return !sent(msg_t2_netw).empty(); }));
    bytes ask;
    msg_put_string(ask, "N");
    msg_put_u8(ask, 140);
    EXPECT_EQ(sent(msg_t2_netw), std::vector<bytes>{ask});

    // The reply: a result other than 1 changes nothing; with 1, bytes
    // before the notice field are skipped and the notice is stored.
    take_events();
    deliver(with_id(msg_t2_netw, "N", {0, 140}));
    EXPECT_TRUE(ids_of(take_events(), IPC_set_network).empty());
    bytes reply = with_id(msg_t2_netw, "N", {1, 7, 140, 1, 0, 0, 0, 6, 0, 0, 0, 0});
    msg_put_string(reply, "newer");
    deliver(reply);
    EXPECT_EQ(net("N")->rec.notice, "newer");
    EXPECT_EQ(ids_of(take_events(), IPC_set_network), std::vector<std::string>{"N"});
    uint32_t rev = 0;
    std::string text;
    ASSERT_TRUE(engine_notice_load(env->cfg, "N", rev, text));
    EXPECT_EQ(rev, 6u);
    EXPECT_EQ(text, "newer");
}

// Evicted from the only network shared with a peer: the network and the
// peer go, with the notice, the state record and the peer's settings file.
TEST_F(net_msgs, eviction_takes_the_network_its_records_and_lone_peers)
{
    login();
    deliver(two_members("N"));
    deliver(net_info("M").set(131, 0x10, {pb}).notice(1, 2, "m's").m);
    deliver(net_info("N").notice(1, 1, "n's").m);
    env->st.net_states["N"] = net_state{true, true};
    std::string cfg_file;
    ASSERT_TRUE(peer_file_path(env->cfg, "t2-cfg-", pa, cfg_file));
    ASSERT_TRUE(os_write_text(cfg_file, "x"));
    take_events();

    deliver(with_id(msg_evicted, "N", {}));
    std::vector<bytes> events = take_events();
    EXPECT_EQ(ids_of(events, IPC_del_network), std::vector<std::string>{"N"});
    EXPECT_EQ(ids_of(events, IPC_del_peer), std::vector<std::string>{pa});
    EXPECT_TRUE(ids_of(events, IPC_ev_del_member).empty());
    EXPECT_EQ(net("N"), nullptr);
    EXPECT_NE(pr(pb), nullptr);
    EXPECT_FALSE(file_exists(cfg_file));
    EXPECT_EQ(env->st.net_states.count("N"), 0u);
    uint32_t rev = 0;
    std::string text;
    EXPECT_FALSE(engine_notice_load(env->cfg, "N", rev, text));
    EXPECT_TRUE(engine_notice_load(env->cfg, "M", rev, text));
    EXPECT_EQ(env->cfg.vpn.count(vpn_roaming_domain_name("N")), 0u);
}

// A member entry that lost its peer is erased alone, and the rest of the
// network is still taken apart.
TEST_F(net_msgs, a_broken_member_entry_does_not_stop_a_network_deletion)
{
    login();
    deliver(two_members("N"));
    net("N")->members["000-000-000"] = nullptr;
    auto orphan = std::make_unique<member>();
    orphan->net = net("N");
    net("N")->members["000-000-001"] = std::move(orphan);
    take_events();
    deliver(with_id(msg_evicted, "N", {}));
    EXPECT_EQ(net("N"), nullptr);
    EXPECT_EQ(env->eng.ros().peer_count(), 0u);
    EXPECT_EQ(ids_of(take_events(), IPC_del_peer).size(), 2u);
}

// Gateway networks: bits and mshp on a new network name its domain and
// ask for it once both arrived; on a known network they do not.
TEST_F(net_msgs, a_new_gateway_network_asks_for_its_domain)
{
    login();
    deliver(net_info("G").u32(133, NBIT_roaming).u32(142, 0).m);
    EXPECT_EQ(net("G")->rec.vpn_domain, "Tarnell - G");
    EXPECT_EQ(env->cfg.vpn.count("Tarnell - G"), 1u) << "the gateway network's domain was made";
    EXPECT_TRUE(env->cfg.vpn.at("Tarnell - G").roaming);
    deliver(net_info("G").u32(142, MBIT_spoke).u32(133, NBIT_roaming).m);
    EXPECT_EQ(env->cfg.vpn.count("Tarnell - G"), 1u);
    EXPECT_EQ(vpn_roaming_domain_name("123-456-789"), "Tarnell - 123-456-789");
}

// A network that the servers no longer describe at the next
// synchronisation goes with the reply, and so does the peer left in no
// network.
TEST_F(net_msgs, stale_networks_and_peers_go_with_the_synchronisation)
{
    std::vector<ts_delivery> none;
    auto& model = env->server.networks;
    model.command({"add", "900-000-001", "keep", self}, none);
    model.command({"member", "900-000-001", pa}, none);
    model.command({"add", "900-000-002", "gone", self}, none);
    model.command({"member", "900-000-002", pa}, none);
    model.command({"member", "900-000-002", pb}, none);
    login();
    ASSERT_TRUE(turn_until([&] { return pr(pb) && pr(pa); }));
    take_events();

    model.command({"forget", "900-000-002"}, none);
    env->eng.ses().go_offline({.keep_tunnels = true, .keep_domains = true});
    login();
    std::vector<bytes> events = take_events();
    EXPECT_EQ(ids_of(events, IPC_del_network), std::vector<std::string>{"900-000-002"});
    EXPECT_EQ(ids_of(events, IPC_del_peer), std::vector<std::string>{pb});
    EXPECT_EQ(net("900-000-002"), nullptr);
    ASSERT_NE(pr(pa), nullptr);
    EXPECT_EQ(pr(pa)->members.size(), 1u);
    EXPECT_EQ(net("900-000-001")->members.size(), 1u);
}

// What ends the session with error 6, after the fields before it were
// applied: unknown tags, a repeated id in a set, a field cut short.
TEST_F(net_msgs, bad_fields_end_the_session_after_the_earlier_ones)
{
    struct row {
        const char* name;
        bytes tail;
    };
    std::vector<row> rows;
    for (uint8_t tag : {0, 2, 128, 130, 138, 145, 255})
        rows.push_back({"unknown tag", bytes(1, char(tag))});
    rows.push_back({"repeated id", net_info("").set(137, 0x10, {"1", "1"}).m.substr(2)});
    rows.push_back({"short u32", hex_bytes("85 00 00")});
    rows.push_back({"short notice", hex_bytes("8c 01 00 00 00 01 00 00 00 00 05 61")});
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + to_hex(r.tail));
        fresh();
        login();
        env->server.send_all(net_info("N").set(131, 0x10, {pa}).m + r.tail);
        ASSERT_TRUE(turn_until([&] { return env->st.error == 6; }));
        EXPECT_TRUE(env->logs.contains("ses: >> malformed message, 16"));
        // The member came before the bad field; the session's end took it away.
        std::vector<bytes> events = take_events();
        EXPECT_EQ(ids_of(events, IPC_set_peer), std::vector<std::string>{pa});
        EXPECT_EQ(ids_of(events, IPC_del_peer), std::vector<std::string>{pa});
    }
}

TEST_F(net_msgs, a_description_before_the_synchronisation_is_dropped)
{
    ts_rule r;
    r.type = msg_disc;
    r.replies = {net_info("EARLY").m, bytes("\x18\x01", 2)};
    r.times = 1;
    env->server.script.add_first(r);
    login();
    EXPECT_EQ(net("EARLY"), nullptr);
    EXPECT_TRUE(env->logs.contains("ses: >> message 16, wrong state"));
}

} // namespace
