// Two engines whose transports run their own servicing, dispatch and
// keep-alives over real links on loopback, on a loop whose clock the test
// steps: the exchanges start by themselves, keep-alives measure the links,
// and silent links climb towards deletion.

#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/engine_keys.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/server_msg_types.h"
#include "servicing_pair.h"
#include "support/temp_root.h"
#include "testserver/test_server.h"

TEST_F(servicing_pair, a_new_link_leads_to_key_exchange_authentication_and_keep_alives_by_itself)
{
    log_capture logs;
    link_up();
    settle();
    for (tunnel* t : {&ta(), &tb()}) {
        ASSERT_TRUE(t->tm_ke.armed());
        EXPECT_GE(t->tm_ke.interval, 500u);
        EXPECT_LE(t->tm_ke.interval, 3499u);
    }
    advance(499);
    EXPECT_EQ(ta().level, SA_level_none) << "nothing starts before 500 ms";
    advance(3500);
    EXPECT_EQ(ta().level, SA_level_auth);
    EXPECT_EQ(tb().level, SA_level_auth);
    EXPECT_FALSE(ta().need_ke || ta().need_ae || ta().need_ka);
    EXPECT_FALSE(tb().need_ke || tb().need_ae || tb().need_ka);
    EXPECT_GE(occurrences(logs.text(), "tun: initiating AE"), 1u);
    EXPECT_TRUE(la().tm_zombie.armed() && la().tm_ka.armed()) << "keep-alives run once keyed";
    EXPECT_TRUE(ta().sec_o.c && tb().sec_o.c);
}

TEST_F(servicing_pair, a_key_mark_renews_the_keys_and_authenticates_again)
{
    link_and_key();
    for (bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild);
        const uint64_t serial = ta().sec_o.c->serial;
        log_capture logs;
        (rebuild ? a.other->tunnel_rebuild : a.other->kx_mark) = true;
        a.eng.tun().service().service_tunnel(&ta());
        EXPECT_EQ(ta().xhg.type(), MSG_tun_ke);
        EXPECT_FALSE(a.other->kx_mark || a.other->tunnel_rebuild);
        settle();
        EXPECT_EQ(ta().level, SA_level_auth);
        EXPECT_NE(ta().sec_o.c->serial, serial) << "new keys";
        EXPECT_EQ(occurrences(logs.text(), "tun: initiating AE"), 1u);
        EXPECT_EQ(occurrences(logs.text(), "assert"), 0u);
    }
}

TEST_F(servicing_pair, payloads_below_their_level_are_dropped_and_test_versions_are_answered)
{
    link_up();
    settle();
    const bytes tver = {char(MSG_tun_tver_q), 1, 0, 1};
    const bytes twice = {char(MSG_tun_tver_q), 2, 0, 1, 0, 1};
    struct row {
        const char* what;
        bytes payload;
        uint32_t level;
        size_t answers; // 0xE2 payloads that reach b
    } rows[] = {
        {"versions at level 1", tver, SA_level_none, 1},
        {"a repeated version", twice, SA_level_none, 0},
        {"a short set", bytes{char(MSG_tun_tver_q), 2, 0}, SA_level_none, 0},
        {"versions at level 3", tver, SA_level_keyed, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        a.other->test_versions.clear();
        const uint64_t before = b_got();
        dispatch_a(r.payload, r.level);
        EXPECT_EQ(b_got() - before, r.answers);
        EXPECT_EQ(a.other->test_versions.size(), r.answers);
    }

    // An AE at level 1 is ignored; at level 2 it reaches the exchange,
    // which logs that none is in progress.
    for (uint32_t level : {SA_level_none, SA_level_link}) {
        log_capture logs;
        dispatch_a(bytes{char(MSG_tun_ae), 0, 0, 0, 7, 2, 0, 0, 0}, level);
        EXPECT_EQ(occurrences(logs.text(), "xhg: (no exchange)"), level == SA_level_none ? 0u : 1u) << level;
    }
}

TEST_F(servicing_pair, keep_alives_echo_stamps_and_report_loss)
{
    link_up();
    settle();
    // The receiver has counted 8 packets including this one; the sender
    // reports 10 sent: 3 lost, answered with the report 4, which b books
    // as 3 lost in sending. The stamp comes back as an echo.
    la().stats.packets_in.total = 8;
    lb().stats.packets_out.total = 10;
    lb().last_ts_sent = uint64_t(pair_clock_ms); // b's answer carries no stamp of its own
    const uint32_t stamp = uint32_t(pair_clock_ms) - 40;
    bytes ka = {char(MSG_tun_ka), 2, 4};
    msg_put_u32(ka, stamp);
    ka += bytes{4, 8, 0, 0, 0, 10, 0, 0, 0, 0};
    dispatch_a(ka, SA_level_none);
    EXPECT_EQ(la().stats.lost_in.total, 3u);
    EXPECT_EQ(lb().stats.lost_out.total, 3u);
    EXPECT_EQ(b_got(), 1u);
    uint32_t rtt = 0;
    for (uint32_t v : lb().stats.rtt.buckets)
        rtt = std::max(rtt, v);
    EXPECT_EQ(rtt, 40u);

    struct row {
        const char* what;
        bytes payload;
        bool answered;
        bool malformed;
    } rows[] = {
        {"interval only", bytes{char(MSG_tun_ka), 1, 5, 0, 0, 0x3a, char(0x98), 1}, false, false},
        {"an unknown tag is skipped", bytes{char(MSG_tun_ka), 9, 2, 1, 2, 2, 4, 0, 0, 0, 1}, true, false},
        {"a short interval", bytes{char(MSG_tun_ka), 1, 4, 0, 0, 0x3a, char(0x98)}, false, true},
        {"a length past the end", bytes{char(MSG_tun_ka), 2, 9, 0, 0, 0, 1}, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        log_capture logs;
        const uint64_t before = b_got();
        dispatch_a(r.payload, SA_level_none);
        EXPECT_EQ(b_got() - before, r.answered ? 1u : 0u);
        EXPECT_EQ(occurrences(logs.text(), "tun: >> malformed p2p_ka packet"), r.malformed ? 1u : 0u);
    }
}

// A peer's counts are kept within what the link can have carried: its sent
// count within the link's life (a packet a microsecond), its report of our
// losses within what we sent. One keep-alive claiming four billion sent
// once showed a loss of billions of percent.
TEST_F(servicing_pair, a_peer_cannot_report_more_loss_than_the_link_can_have)
{
    link_up();
    settle();
    const auto loss_item = [](uint8_t tag, uint32_t sent, uint32_t report) {
        bytes ka = {char(MSG_tun_ka), char(tag), 8};
        msg_put_u32(ka, sent);
        msg_put_u32(ka, report);
        return ka;
    };
    struct row {
        const char* what;
        uint64_t life_ms;     // of a's link
        uint64_t got;         // packets a received on it
        uint64_t sent_by_a;   // packets a sent on it
        uint32_t sent;        // the peer's claims
        uint32_t report;
        uint64_t lost_in;     // what a books
        uint64_t lost_out;
        bool logged;
    } rows[] = {
        {"counts within bounds", 1000, 8, 50, 10, 21, 3, 20, false},
        {"sent beyond the link's life", 1000, 8, 50, 4000000000u, 0, 1001000 + 1 - 8, 0, true},
        {"a link just made", 0, 1, 50, 4000000000u, 0, 1000, 0, true},
        {"more lost than we sent", 1000, 8, 50, 0, 1000000000u, 0, 50, false},
        {"the largest report", 1000, 8, 0, 0, UINT32_MAX, 0, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        la().made_ms = uint64_t(pair_clock_ms) - r.life_ms;
        la().stats.packets_in.total = r.got;
        la().stats.packets_out.total = r.sent_by_a;
        la().stats.lost_in.total = 0;
        la().stats.lost_out.total = 0;
        log_capture logs;
        dispatch_a(loss_item(5, r.sent, r.report), SA_level_none);
        EXPECT_EQ(la().stats.lost_in.total, r.lost_in);
        EXPECT_EQ(la().stats.lost_out.total, r.lost_out);
        EXPECT_EQ(logs.contains("packets sent on a link of " + std::to_string(r.life_ms) + " ms"), r.logged)
            << logs.text();
    }
}

// What a peer announces cannot make the timers spin: an interval near 2^31
// ms once made the zombie timer due at every run of the loop, each run
// reading the peer's settings file. Too long an interval is taken as the
// longest one allowed, logged once while it stays; an echo of a stamp from
// the future is a logged drop, not an assertion.
TEST_F(servicing_pair, a_peer_cannot_announce_an_interval_that_spins_the_zombie_timer)
{
    link_up();
    settle();
    const auto interval_item = [](uint32_t ms) {
        bytes ka = {char(MSG_tun_ka), 1, 5};
        msg_put_u32(ka, ms);
        msg_put_u8(ka, 0);
        return ka;
    };
    log_capture logs;
    for (uint32_t ms : {0x80000000u - 8000, 0xFFFFFFFFu}) {
        dispatch_a(interval_item(ms), SA_level_none);
        EXPECT_EQ(la().peer_ka_interval, 600000u);
        EXPECT_EQ(la().tm_zombie.interval, 608000u);
        EXPECT_EQ(la().tm_zombie.when - loop.now_ms(), 608000u);
    }
    EXPECT_EQ(occurrences(logs.text(),
                    "tun: peer 100-000-002 announces a keep-alive interval of 2147475648 ms, taken as 600000\n"),
              1u)
        << logs.text();
    EXPECT_EQ(occurrences(logs.text(), "announces a keep-alive interval"), 1u) << "logged once while it stays";
    dispatch_a(interval_item(60000), SA_level_none);
    EXPECT_EQ(la().tm_zombie.interval, 68000u) << "a sane interval is taken as it is";

    bytes echo = {char(MSG_tun_ka), 3, 4};
    msg_put_u32(echo, uint32_t(pair_clock_ms) + 5000);
    dispatch_a(echo, SA_level_none);
    EXPECT_EQ(occurrences(logs.text(), "tun: peer 100-000-002 echoes a stamp from the future, taken as 0 ms\n"), 1u);
    EXPECT_EQ(occurrences(logs.text(), "assert"), 0u) << logs.text();
}

TEST_F(servicing_pair, a_silent_link_is_re_ranked_then_deleted)
{
    link_and_key();
    ab.drop_pct = ba.drop_pct = 100;
    struct link* l = &la();
    ref_ptr<struct link> hold(l);
    log_capture logs;
    const uint32_t last = l->stats.last_recv;
    const auto since = [&] { return uint32_t(pair_clock_ms) - last; };
    while (l->state == 0 && since() < 30000)
        advance(250);
    EXPECT_EQ(l->state, 1);
    EXPECT_NEAR(since(), 23000, 500);
    while (l->state == 1 && since() < 60000)
        advance(250);
    EXPECT_EQ(l->state, 2);
    EXPECT_NEAR(since(), 46000, 500);
    EXPECT_EQ(occurrences(logs.text(), "asking server to rebuild"), 0u) << "the peer shares no online network";
    while (l->t && since() < 80000)
        advance(250);
    EXPECT_EQ(l->t, nullptr) << "deleted";
    EXPECT_NEAR(since(), 69000, 500);
    EXPECT_TRUE(ta().links.empty());
}

// After the authentication the servicing sets up the VPN: the peer gets
// this client's VPN information until its own arrived; in a gateway
// network's domain a member asks the gateway once for an address and the
// gateway refreshes its LAN paths.
TEST_F(servicing_pair, a_keyed_tunnel_ends_its_servicing_with_the_vpn_set_up)
{
    link_and_key();
    // A peer of the current format in an ordinary domain is sent this
    // client's VPN information (type 4) at each servicing until its own came.
    vpn_domain office("Office", std::make_unique<mem_tap>("tap-o", a.rec.calls), &a.eng.vpn(), a.eng.ctx());
    vpn_peer placed;
    placed.domain = &office;
    a.other->vpn = &placed;
    a.other->bits |= PBIT_current;
    a.rec.calls.record_p2p = true;
    a.rec.calls.reset();
    a.other->rvpn_valid = 0;
    a.eng.tun().service().service_tunnel(&ta());
    const std::vector<std::string> sent = a.rec.calls.named("p2p_send " + std::string(id_b) + " 04");
    EXPECT_EQ(sent.size(), 1u);
    a.rec.calls.reset();
    a.other->rvpn_valid = 1;
    a.eng.tun().service().service_tunnel(&ta());
    EXPECT_TRUE(a.rec.calls.named("p2p_send").empty()) << "the peer's information is here";
    a.rec.calls.record_p2p = false;
    a.other->vpn = nullptr;

    vpn_domain d("Tarnell - N1", std::make_unique<mem_tap>("tap-n1", a.rec.calls), &a.eng.vpn(), a.eng.ctx());
    d.roaming = true;
    // The gateway's refresh reads its LAN address from the bridge.
    d.state = VPN_up;
    netdev_info tap;
    tap.name = "tap-n1";
    tap.bridge = "br-lan";
    ip4_adapter lan;
    lan.name = "br-lan";
    lan.address = 0x0A4D0002;
    lan.mask = 0xFFFFFF00;
    vpn_peer entry;
    entry.domain = &d;
    a.other->vpn = &entry;
    struct row {
        const char* what;
        bool gateway;
        std::vector<std::string> calls;
        uint32_t lan_addr;
        uint8_t need_dhcp_after;
    } rows[] = {
        {"a member asks once", false, {"send_rddp_dhcp_request " + std::string(id_b)}, 0, 0},
        {"the gateway refreshes", true, {}, 0x0A4D0002, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        d.gateway = r.gateway;
        d.addr = 0;
        ta().need_dhcp = 1;
        a.rec.calls.reset();
        a.rec.calls.netdevs = {tap};
        a.rec.calls.ip4_adapters = {lan};
        a.eng.tun().service().service_tunnel(&ta());
        EXPECT_EQ(a.rec.calls.named("send_rddp_dhcp_request"), r.calls);
        EXPECT_EQ(d.addr, r.lan_addr);
        EXPECT_EQ(ta().need_dhcp, r.need_dhcp_after);
    }
    a.rec.calls.reset();
    a.rec.calls.record_p2p = true;
    d.gateway = false;
    ta().need_dhcp = 0;
    a.eng.tun().service().service_tunnel(&ta());
    EXPECT_TRUE(a.rec.calls.named("send_rddp_dhcp_request").empty()) << "asked already";
    EXPECT_TRUE(a.rec.calls.named("p2p_send").empty()) << "no VPN information in a gateway network";
    a.rec.calls.record_p2p = false;
    a.other->vpn = nullptr;
}

// Engine a logs in to the test control server on the test's loop; the
// peer shares an online network with it, which the test puts in place.
TEST_F(servicing_pair, a_silent_link_asks_the_server_once_to_rebuild_the_tunnel)
{
    temp_root root;
    ts_options options;
    options.server_key = ts_test_server_key();
    test_control_server server(options, ts_script::login(), loop);
    ASSERT_TRUE(server.start());
    server.login.accounts.add(id_a, "pw");
    a.cfg.server_pub = options.server_key->pub;
    a.cfg.server_key_hash = server_key_fingerprint(a.cfg.server_pub);
    a.cfg.lb_mask = 0;
    a.cfg.conn_mask = CONN_native;
    a.cfg.srv_addr = "127.0.0.1";
    a.cfg.srv_port = server.port(ts_kind::native);
    a.cfg.disable_upnp = true;
    a.cfg.login_pass = "pw";
    a.st.create_acc = false;
    a.st.state = STATE_offline;
    // The links stay on the fixture's socket, which the forwarders know.
    ref_ptr<udp_sock> sock(a.eng.tun().current_udp_socket());
    a.eng.ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&a.eng.ses(), loop));
    ASSERT_TRUE(a.eng.ses().connmgr_go_online(true));
    for (int i = 0; i < 2000 && a.st.state != STATE_online; i++) {
        pair_clock_ms += 10;
        loop.run_once(2);
    }
    ASSERT_EQ(a.st.state, uint32_t(STATE_online));
    a.eng.tun().use_udp_socket(sock.get());
    if (!a.eng.ros().find_peer(id_b)) // the synchronisation found it in no network
        a.other = add_peer(a, id_b);

    auto net = ref_ptr<network>::adopt(new network);
    net->rec.id = "N1";
    net->rec.online = 1;
    auto m = std::make_unique<member>();
    m->net = net.get();
    m->p = a.other;
    m->rec.online = 1;
    a.other->members.push_back(m.get());
    net->members[id_b] = std::move(m);
    a.eng.ros().add_network("N1", net);

    link_and_key();
    ab.drop_pct = ba.drop_pct = 100;
    const uint32_t last = la().stats.last_recv;
    const auto since = [&] { return uint32_t(pair_clock_ms) - last; };
    const auto rebuilds = [&] {
        std::vector<ts_received> got = server.of_type(msg_t13_tun);
        for (const ts_received& r : got) {
            parser p(r.payload);
            p.take(1);
            EXPECT_EQ(msg_get_string(p), id_b);
        }
        return got.size();
    };
    while (since() < 45500)
        advance(250);
    EXPECT_EQ(rebuilds(), 0u);
    while (since() < 47000)
        advance(250);
    EXPECT_EQ(rebuilds(), 1u) << "at 46 s";
    while (!ta().links.empty() && since() < 80000)
        advance(250);
    EXPECT_NEAR(since(), 69000, 500) << "deleted";
    EXPECT_EQ(rebuilds(), 1u);

    a.other->members.clear();
    a.eng.ses().go_offline({.keep_tunnels = true, .keep_domains = true});
}

TEST_F(servicing_pair, each_tunnel_with_links_carries_reliable_datagrams_under_its_keys)
{
    link_and_key();
    ASSERT_TRUE(ta().rddp && tb().rddp);
    log_capture logs;
    for (const char* d : {"one", "two", "three"})
        ta().rddp->send(reinterpret_cast<const uint8_t*>(d), std::strlen(d), false);
    settle();
    EXPECT_EQ(tb().rddp->expected(), 5u) << "behind the chat's first datagram";
    EXPECT_EQ(occurrences(logs.text(), "unknown rddp packet from"), 3u) << "delivered to the packet dispatch";
    advance(250);
    EXPECT_EQ(ta().rddp->unacked(), 0u) << "the resent newest asked for the acknowledgement";

    // A datagram that arrives without the tunnel's keys is not taken (the
    // next one a expects: b's chat said first that it answers texts).
    ASSERT_EQ(ta().rddp->expected(), 2u);
    const bytes bare = {char(MSG_tun_rddp), 0, 0, 0, 2, 'x'};
    dispatch_a(bare, SA_level_none);
    EXPECT_EQ(ta().rddp->expected(), 2u);

    while (!ta().links.empty())
        a.eng.tun().delete_link(&ta(), 0);
    a.eng.tun().set_tunnel(&ta());
    EXPECT_EQ(ta().rddp, nullptr) << "the reset closes the session";
}

TEST_F(servicing_pair, peers_are_blocked_by_tunnel_class_and_above_the_limit)
{
    link_and_key();
    peer& p = *a.other;
    struct row {
        const char* what;
        uint32_t level;
        uint32_t auth;
        uint32_t mask;
        bool blocked;
    } rows[] = {
        {"trusted, mask 7", SA_level_auth, 0, 7, false},
        {"keyed only, mask 7", SA_level_keyed, 0, 7, true},
        {"untrusted key, mask 1", SA_level_auth, 0x08, 1, false},
        {"untrusted key, mask 7", SA_level_auth, 0x08, 7, true},
        {"trusted, mask 255", SA_level_auth, 0, 255, true},
        {"not keyed, mask 1", SA_level_link, 0, 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ta().level = r.level;
        p.status_bits = (p.status_bits & ~0xFFu) | r.auth;
        a.eng.tun().service().update_block_state(p, r.mask);
        EXPECT_EQ((p.status_bits & PST_blocked) != 0, r.blocked);
    }
    ta().level = SA_level_auth;
    p.status_bits &= ~0xFFu;

    // A limit of one encrypted tunnel: a second peer's servicing crosses
    // it and blocks that peer; when the first stops counting, the second
    // is released.
    a.st.tuning[2] = 1;
    ta().options = 9;
    peer* c = add_peer(a, "100-000-003");
    ref_ptr<struct link> l = a.eng.tun().make_link(c->tun);
    l->kind = LINK_T_direct;
    l->tid = 0xC1;
    l->remote_ip4 = ip4_loopback;
    l->remote_port = ab.port;
    l->sk_udp = ref_ptr<udp_sock>(a.eng.tun().current_udp_socket());
    c->tun.links.push_back(l);
    const bytes km = keymat(3);
    a.eng.tun().add_link(l.get(), &km, true);
    c->tun.options = 9;
    c->tun.level = SA_level_auth; // as if keyed and trusted
    a.eng.tun().service().update_block_state(p, 7);
    a.eng.tun().service().update_block_state(*c, 7);
    EXPECT_EQ(c->status_bits & (PST_blocked | PST_autoblocked), PST_blocked | PST_autoblocked);
    EXPECT_EQ(p.status_bits & PST_blocked, 0u);
    ta().options = 0;
    a.eng.tun().service().update_block_state(p, 7);
    EXPECT_EQ(c->status_bits & (PST_blocked | PST_autoblocked), 0u);
}
