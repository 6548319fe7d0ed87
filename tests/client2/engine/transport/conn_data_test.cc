// The servers' connection data inside one engine: the links that messages
// 28, 48 and 56 make, the rebuild answer 44, the drop order 68, packets of
// server links (57), the link statistics (76) and the VPN filter (79).

#include "../engine_fixture.h"

#include "client2/engine/roster/client_info_items.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/store/engine_config.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/suite_v2.h"
#include "platform/socket.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t current = PBIT_current;

// Message 28 for `id`: address 10.0.0.2:4000, the ids, 160 bytes of key
// material, the relay key and prio 5.
bytes t2_peer(const std::string& id, uint32_t tid, uint32_t tid_o, const std::string& relay_key = "")
{
    bytes m;
    msg_put_string(m, id);
    msg_put_u8(m, 1);
    msg_put_u32(m, 0x0A000002);
    msg_put_u16(m, 4000);
    msg_put_u32(m, tid);
    msg_put_u32(m, tid_o);
    msg_put_string(m, bytes(160, 'k'));
    msg_put_string(m, relay_key);
    msg_put_u32(m, 5);
    return m;
}

bytes t18_peer(uint8_t op, const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    bytes m;
    msg_put_u8(m, op);
    put_len(m, static_cast<uint32_t>(entries.size()));
    for (const auto& [id, lid] : entries) {
        msg_put_string(m, id);
        msg_put_u32(m, lid);
    }
    return m;
}

class conn_data : public engine_fixture {
protected:
    // The engine's start adds the built-in domain, where a peer whose
    // tunnel lost its links is placed again.
    conn_data() { eng.vpn().add_vpn_domain(vpn_null_domain, false); }

    void t2(const bytes& m)
    {
        parser p(m);
        eng.tun().servers().on_msg_t2_peer(p);
    }
    void t18(const bytes& m)
    {
        parser p(m);
        eng.tun().servers().on_msg_t18_peer(p);
    }
    template <typename F> void run(F handler, const bytes& m)
    {
        parser p(m);
        (eng.tun().servers().*handler)(p);
    }
    // What went to the servers, type byte first, frames unwrapped.
    std::vector<bytes> sent()
    {
        std::vector<bytes> out;
        for (const bytes& f : server_link.written)
            out.push_back(f.substr(8));
        server_link.written.clear();
        return out;
    }
    std::vector<uint8_t> kinds(peer* p)
    {
        std::vector<uint8_t> k;
        for (auto& l : p->tun.links)
            k.push_back(l->kind);
        return k;
    }
};

} // namespace

// A relay key makes a relayed link with a 12-byte relay MAC; without one a
// direct link, which replaces an older direct one. Every link lands in the
// link-id map, and an error result marks the tunnel without touching links.
TEST_F(conn_data, udp_connection_data_makes_direct_and_relayed_links)
{
    peer* p = known_peer("100-000-002", 1);
    p->bits = current;
    t2(t2_peer(p->id, 0x11, 0x21, "relay key"));
    t2(t2_peer(p->id, 0x12, 0x22));
    t2(t2_peer(p->id, 0x13, 0x23));
    ASSERT_EQ(kinds(p), (std::vector<uint8_t>{LINK_T_relay, LINK_T_direct}));
    struct link& r = *p->tun.links[0];
    ASSERT_TRUE(r.relay_mac);
    EXPECT_EQ(r.relay_mac->tag_len(), 12u);
    EXPECT_EQ(r.remote_ip4, 0x0A000002u);
    EXPECT_EQ(r.remote_port, 4000);
    EXPECT_EQ(r.prio, 5u);
    EXPECT_FALSE(p->tun.links[1]->relay_mac);
    EXPECT_EQ(p->tun.links[1]->tid, 0x13u);
    EXPECT_TRUE(r.sa_in && r.sa_out) << "160 bytes make both link SAs";
    EXPECT_EQ(eng.tun().find_link(0x11) != nullptr, 1u);
    EXPECT_EQ(eng.tun().find_link(0x12) != nullptr, 0u) << "the replaced direct link left the map";

    bytes refused;
    msg_put_string(refused, p->id);
    msg_put_u8(refused, 0);
    t2(refused);
    EXPECT_EQ(p->tun.error, 1);
    EXPECT_EQ(p->tun.links.size(), 2u);
    t2(t2_peer(p->id, 0x14, 0x24, "k"));
    EXPECT_EQ(p->tun.error, 0);
}

// A legacy peer keeps only the newest UDP link, relayed or not.
TEST_F(conn_data, a_legacy_peer_keeps_only_the_last_link)
{
    peer* p = known_peer("100-000-003", 1);
    t2(t2_peer(p->id, 0x31, 0x41, "r"));
    t2(t2_peer(p->id, 0x32, 0x42, "r"));
    ASSERT_EQ(p->tun.links.size(), 1u);
    EXPECT_EQ(p->tun.links[0]->tid, 0x32u);
    EXPECT_TRUE(p->tun.links[0]->sa_legacy);
}

// Connection data can come before the servers' answer that says which
// tunnel format the peer speaks; until then the peer passes for a legacy
// one. The answer makes the link again for the current format (link SAs,
// the tunnel off the legacy level and its guessed VPN information gone,
// ready to be keyed) and, should the servers change their mind, back.
TEST_F(conn_data, links_follow_the_tunnel_format_told_after_them)
{
    peer* p = known_peer("100-000-012", 1);
    p->assigned_ip4 = 0x0A000005;
    t2(t2_peer(p->id, 0x71, 0x72));
    ASSERT_EQ(p->tun.links.size(), 1u);
    struct link& l = *p->tun.links[0];
    ASSERT_TRUE(l.sa_legacy);
    ASSERT_EQ(p->tun.level, uint32_t(SA_level_legacy));
    ASSERT_EQ(p->rvpn_valid, 1);

    auto bits = [&](uint32_t v) {
        bytes m;
        msg_put_u8(m, item_bits);
        msg_put_u32(m, v);
        parser r(m);
        eng.ros().on_peer_info(p->id, r);
    };
    log_capture log;
    bits(current | PBIT_remote_test);
    ASSERT_EQ(p->tun.links.size(), 1u);
    EXPECT_EQ(p->tun.links[0].get(), &l);
    EXPECT_FALSE(l.sa_legacy);
    EXPECT_TRUE(l.sa_in && l.sa_out);
    EXPECT_EQ(p->tun.level, uint32_t(SA_level_none));
    EXPECT_EQ(p->rvpn_valid, 0);
    EXPECT_EQ(eng.tun().find_link(0x71), &l);
    EXPECT_TRUE(p->tun.tm_ke.armed()) << log.text();

    bits(current);
    EXPECT_TRUE(l.sa_in && l.sa_out) << "the format stayed: the link stays as it is";
    bits(0);
    EXPECT_TRUE(l.sa_legacy);
    EXPECT_FALSE(l.sa_in || l.sa_out);
    EXPECT_EQ(p->tun.level, uint32_t(SA_level_legacy));
}

// Malformed data (a byte too many, a short field) throws and leaves no
// link; an unknown peer is a logged drop and nothing more is read.
TEST_F(conn_data, bad_connection_data)
{
    peer* p = known_peer("100-000-004", 1);
    p->bits = current;
    bytes m = t2_peer(p->id, 0x51, 0x61);
    EXPECT_THROW(t2(m + "x"), parser::err);
    EXPECT_THROW(t2(m.substr(0, m.size() - 1)), parser::err);
    EXPECT_TRUE(p->tun.links.empty());
    log_capture log;
    t2(t2_peer("100-000-099", 1, 2));
    EXPECT_EQ(log.text(), "ses: >> msg_t2_peer, [100-000-099], rc 1\n"
                          "ses: msg_t2_peer for unknown peer [100-000-099], dropped\n");
}

// Message 48 takes over a connected socket of the socket map; unknown,
// busy and unready sockets are logged and make no link. A relayed link
// tells the relay its tid_o in one 4-byte message.
TEST_F(conn_data, tcp_connection_data_takes_over_a_connected_socket)
{
    peer* p = known_peer("100-000-005", 1);
    p->bits = current;
    int fds[2];
    ASSERT_EQ(sk_pair(fds), 0);
    auto* s = new tcp_sock(loop, &eng.ses().sockets(), fds[0], {7, 70});
    eng.ses().sockets().file(*s);
    auto t15 = [&](uint32_t half, uint8_t relayed) {
        bytes m;
        msg_put_string(m, p->id);
        msg_put_u8(m, 1);
        msg_put_u32(m, 7);
        msg_put_u32(m, half);
        msg_put_u32(m, 0x71);
        msg_put_u32(m, 0x81);
        msg_put_string(m, bytes(160, 'k'));
        msg_put_u8(m, relayed);
        msg_put_u32(m, 1);
        run(&server_links::on_msg_t15_peer, m);
    };
    log_capture log;
    t15(71, 1);
    EXPECT_TRUE(log.contains("ses:  unknown socket 7.71\n"));
    s->state = TCPS_connecting;
    t15(70, 1);
    EXPECT_TRUE(log.contains("ses:  socket 7.70 is not ready\n"));
    EXPECT_TRUE(p->tun.links.empty());
    s->state = TCPS_connected;
    t15(70, 1);
    ASSERT_EQ(p->tun.links.size(), 1u);
    struct link& l = *p->tun.links[0];
    EXPECT_EQ(l.kind, LINK_T_relay);
    EXPECT_TRUE(l.tcp);
    EXPECT_EQ(l.sk_tcp.get(), s);
    EXPECT_EQ(s->carried, &l);
    EXPECT_TRUE(eng.ses().sockets().count() == 0) << "the link holds the socket now";
    EXPECT_EQ(s->ref_count(), 1) << "the map's reference passed to the link";
    for (int i = 0; i < 10; ++i)
        loop.run_once(5);
    char buf[16];
    int err = 0;
    EXPECT_EQ(sk_recv(fds[1], buf, sizeof buf, err), 4);
    EXPECT_EQ(bytes(buf, 4), hex_bytes("00000081"));

    // The same socket back in the map, carrying its link: in use. The map
    // holds a reference of its own again until it is taken out.
    s->add_ref();
    eng.ses().sockets().file(*s);
    t15(70, 0);
    EXPECT_TRUE(log.contains("ses:  socket 7.70 is in use\n"));
    EXPECT_TRUE(eng.ses().sockets().take(s->id));
    sk_close(fds[1]);
}

// Server links: 16 adds one link per peer or renews its ids, entries in
// ascending id order; 32 removes it; a repeated id is malformed; a peer
// without the current tunnel format is skipped; an unknown peer, an unknown
// operation and a removal of nothing are logged drops.
TEST_F(conn_data, server_links_come_and_go)
{
    peer* a = known_peer("100-000-006", 1);
    peer* b = known_peer("100-000-007", 1);
    peer* legacy = known_peer("100-000-008", 1);
    a->bits = b->bits = current;
    log_capture log;
    t18(t18_peer(0x10, {{b->id, 0xB0}, {a->id, 0xA0}, {legacy->id, 0xC0}}));
    EXPECT_LT(log.text().find("[100-000-006]"), log.text().find("[100-000-007]")) << "ascending ids";
    ASSERT_EQ(kinds(a), std::vector<uint8_t>{LINK_T_server});
    EXPECT_TRUE(legacy->tun.links.empty());
    t18(t18_peer(0x10, {{a->id, 0xA1}}));
    ASSERT_EQ(a->tun.links.size(), 1u);
    EXPECT_EQ(a->tun.links[0]->tid_o, 0xA1u);
    EXPECT_TRUE(log.contains("ses:   set link [via_server 000000a1]\n"));
    EXPECT_EQ(eng.tun().find_link(0xA1) != nullptr, 1u);

    t18(t18_peer(0x20, {{a->id, 0}}));
    EXPECT_TRUE(a->tun.links.empty());
    log.clear();
    t18(t18_peer(0x20, {{a->id, 0}}));
    t18(t18_peer(0x30, {{a->id, 0}}));
    t18(t18_peer(0x10, {{"100-000-097", 0}}));
    EXPECT_EQ(log.text(), "ses: >> msg_t18_peer, op DEL, count 1\n"
                          "ses:   [100-000-006], bits 20000000\n"
                          "ses: msg_t18_peer removes no server link of [100-000-006], dropped\n"
                          "ses: >> msg_t18_peer, op ?!, count 1\n"
                          "ses:   [100-000-006], bits 20000000\n"
                          "ses: msg_t18_peer op 30 for [100-000-006] unknown, dropped\n"
                          "ses: >> msg_t18_peer, op ADD, count 1\n"
                          "ses: msg_t18_peer for unknown peer [100-000-097], dropped\n");
    EXPECT_TRUE(a->tun.links.empty());
    EXPECT_THROW(t18(t18_peer(0x10, {{a->id, 1}, {a->id, 2}})), parser::err);
}

// The servers may announce a mobile link for any peer they know. A mobile
// client's own link carries its bare frames without lowering its class; on
// a legacy peer it is a link without a keyed context, which leaves the
// tunnel unsecured (blocked by the default mask, as the servicing that the
// announcement runs applies it), even beside a keyed link, and drops the
// frames that come on it.
TEST_F(conn_data, a_mobile_link_makes_only_a_mobile_client_trusted)
{
    struct row {
        const char* id;
        uint32_t number;
        uint32_t bits;
        bool keyed_link;
        bool blocked;
    } rows[] = {
        {"100-000-012", 100000012, PBIT_mobile, false, false},
        {"100-000-013", 100000013, 0, false, true},
        {"100-000-014", 100000014, 0, true, true},
    };
    log_capture log;
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        peer* p = known_peer(r.id, 1);
        p->bits = r.bits;
        // In the built-in domain, so that the frames reach the domain.
        eng.vpn().move_vpn_peer(p);
        if (r.keyed_link) {
            t2(t2_peer(p->id, 0xE1, 0xE2));
            ASSERT_TRUE(p->tun.links.at(0)->sa_legacy && p->tun.links[0]->sa_legacy->ready);
            EXPECT_EQ(p->status_bits & PST_blocked, 0u) << "trusted on its keyed link";
        }
        bytes add;
        msg_put_u8(add, 0x10);
        msg_put_u32(add, r.number);
        run(&server_links::on_mobile_links, add);
        ASSERT_EQ(kinds(p).back(), LINK_T_mobile);
        // A mobile client's tunnel is not serviced on a new link; a change
        // of its settings applies the mask.
        if (p->mobile())
            eng.tun().service().update_block_state(*p, cfg.peer_defaults.block_mask);
        EXPECT_EQ((p->status_bits & PST_blocked) != 0, r.blocked);

        bytes frame;
        msg_put_u32(frame, r.number);
        frame += bytes(40, 'f');
        const std::string dropped = "ses: msg_mobile_pkt from blocked peer [" + p->id + "], dropped\n";
        run(&server_links::on_mobile_link_frame, frame);
        EXPECT_EQ(log.contains(dropped), r.blocked) << log.text();

        // A payload that blocking does not hold back (a ping of the user's)
        // goes on no legacy link without a context: it would leave bare.
        if (!r.keyed_link) {
            const uint64_t out = p->tun.links[0]->stats.packets_out.total;
            eng.tun().sender().tunnel_send(p, bytes(1, char(MSG_tun_nop)));
            EXPECT_EQ(p->tun.links[0]->stats.packets_out.total, out);
        }
    }
    EXPECT_FALSE(log.contains("assert")) << log.text();
}

// The servers may give a mobile client's link before the information that
// says it is one: the peer, taken for a legacy one, is blocked by the
// default mask until its bits come, and then carries its frames.
TEST_F(conn_data, a_mobile_client_told_after_its_link_is_unblocked)
{
    peer* p = known_peer("100-000-015", 1);
    eng.vpn().move_vpn_peer(p);
    bytes add;
    msg_put_u8(add, 0x10);
    msg_put_u32(add, 100000015);
    run(&server_links::on_mobile_links, add);
    ASSERT_EQ(kinds(p), std::vector<uint8_t>{LINK_T_mobile});
    EXPECT_NE(p->status_bits & PST_blocked, 0u) << "not known as a mobile client yet";

    log_capture log;
    bytes info;
    msg_put_u8(info, item_bits);
    msg_put_u32(info, PBIT_mobile);
    parser r(info);
    eng.ros().on_peer_info(p->id, r);
    EXPECT_EQ(p->status_bits & PST_blocked, 0u) << log.text();
    bytes frame;
    msg_put_u32(frame, 100000015);
    frame += bytes(40, 'f');
    run(&server_links::on_mobile_link_frame, frame);
    EXPECT_FALSE(log.contains("from blocked peer")) << log.text();
    EXPECT_FALSE(log.contains("assert")) << log.text();
}

// 44 with result 1 and 68 drop the direct and relayed links and keep the
// server link; 44 with 253 delays the rebuild; 44 for an unknown peer is
// silent.
TEST_F(conn_data, rebuild_answers_and_drop_orders)
{
    peer* p = known_peer("100-000-009", 1);
    p->bits = current;
    auto fill = [&] {
        t2(t2_peer(p->id, 0x91, 0x92, "r"));
        t2(t2_peer(p->id, 0x93, 0x94));
        t18(t18_peer(0x10, {{p->id, 0x95}}));
    };
    auto t13 = [&](uint8_t rc, const std::string& id) {
        bytes m;
        msg_put_u8(m, rc);
        msg_put_string(m, id);
        run(&server_links::on_msg_t13_tun, m);
    };
    fill();
    t13(1, p->id);
    EXPECT_EQ(kinds(p), std::vector<uint8_t>{LINK_T_server});
    fill();
    bytes drop;
    msg_put_string(drop, p->id);
    run(&server_links::on_msg_t24_drop_tun, drop);
    EXPECT_EQ(kinds(p), std::vector<uint8_t>{LINK_T_server});

    log_capture log;
    t13(1, "100-000-098");
    EXPECT_FALSE(log.contains("assert"));
    t13(253, p->id);
    EXPECT_TRUE(log.contains("tun: (delaying rebuild of tunnel)\n"));
    EXPECT_THROW(run(&server_links::on_msg_t24_drop_tun, drop + "x"), parser::err);
}

// 57 hands its packet to the link receive path of a server link; for
// another link it is a logged drop; an unknown tid is dropped silently.
TEST_F(conn_data, server_link_packets_reach_the_receive_path)
{
    peer* p = known_peer("100-000-010", 1);
    p->bits = current;
    t2(t2_peer(p->id, 0xD1, 0xD2));
    log_capture log;
    run(&server_links::on_server_link_packet, hex_bytes("000000ee 00000001 0000 84"));
    EXPECT_EQ(log.text(), "");
    run(&server_links::on_server_link_packet, hex_bytes("000000d1 00000001 0000 84"));
    EXPECT_EQ(log.text(), "ses: msg_srv_pkt for tid 000000d1, a link of type 1, dropped\n");
    EXPECT_THROW(run(&server_links::on_server_link_packet, hex_bytes("0000")), parser::err);
}

// 76 answers 15 bytes per link in ascending id order while online; peers
// whose id is no client number add nothing. 79 sets the filter.
TEST_F(conn_data, link_statistics_and_vpn_filter)
{
    peer* p = known_peer("100-000-011", 1);
    peer* odd = known_peer("lan-gw", 1);
    p->bits = odd->bits = current;
    t2(t2_peer(p->id, 0xE1, 0xE2, "r"));
    t2(t2_peer(p->id, 0xE3, 0xE4));
    t18(t18_peer(0x10, {{p->id, 0xE5}}));
    t2(t2_peer(odd->id, 0xF1, 0xF2));
    run(&server_links::on_msg_t27_tun_stat, "");
    EXPECT_TRUE(sent().empty()) << "not online";
    go_online();
    p->tun.rebuild_requests = 3;
    run(&server_links::on_msg_t27_tun_stat, "");
    std::vector<bytes> out = sent();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u + 3 * 15);
    EXPECT_EQ(out[0].substr(0, 16), hex_bytes("4c 05f5e10b 0a000002 0fa0 02 00 00 00 03"));

    bytes f = hex_bytes("05f5e10b 01 ff");
    run(&server_links::on_vpn_filter, f);
    EXPECT_EQ(p->vpn_filter, 1);
    log_capture log;
    run(&server_links::on_vpn_filter, hex_bytes("05f5e1ff 01"));
    EXPECT_TRUE(log.contains("ses: cannot set vpn_filter to peer [100-000-255]\n"));
}
