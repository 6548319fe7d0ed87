// Protected link packets between two engines over real UDP sockets on
// loopback, and the tunnel's re-evaluation as links come and go.

#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_replay.h"
#include "client2/engine/discard_pipe.h"
#include "client2/engine/roster/network.h"
#include "crypto/cipher.h"
#include "common/msg.h"
#include "support/log_capture.h"
#include "tunnel_pair.h"

#include <cstring>
#include <set>

namespace {

bytes payload_of(uint8_t type, size_t n)
{
    bytes p(n, 'x');
    p[0] = static_cast<char>(type);
    return p;
}

// What `s` has received from the other peer so far (the payloads that
// reached the dispatch and their bytes) and the level of the SA whose window
// takes them: 1 none, 2 the links' own SAs, 3 an exchange SA.
std::string tally(const tunnel_side& s)
{
    const tunnel& t = s.other->tun;
    const uint32_t level = t.sec_i.c ? t.sec_i.c->level : t.link_sa ? uint32_t(SA_level_link) : uint32_t(SA_level_none);
    return "n=" + std::to_string(s.received()) + " bytes=" + std::to_string(s.received_bytes())
           + " level=" + std::to_string(level);
}

std::string tally(uint64_t n, uint64_t bytes, uint32_t level)
{
    return "n=" + std::to_string(n) + " bytes=" + std::to_string(bytes) + " level=" + std::to_string(level);
}

// A test-versions answer: its versions become the peer's, at any level,
// which shows that the dispatch took it.
bytes versions_payload(std::set<uint16_t> versions)
{
    bytes p;
    msg_put_u8(p, MSG_tun_tver_r);
    msg_write_u16_set(p, versions);
    return p;
}

} // namespace

// Under link SAs a payload is MACed, not encrypted (level 2); under an
// exchange SA with options 9 a 16-byte payload becomes 32 bytes of
// ciphertext, a 16-byte IV and a 32-byte MAC behind the 10-byte header.
TEST_F(tunnel_pair, payloads_cross_under_link_sas_then_exchange_sas_at_their_wire_sizes)
{
    link_up();
    ASSERT_TRUE(send(a, payload_of(0x84, 16)));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    EXPECT_EQ(tally(b), tally(1, 16, 2));
    EXPECT_EQ(ab.sizes.back(), 10u + 16 + 32);

    key_tunnel();
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 2; }));
    EXPECT_EQ(tally(b), tally(2, 32, 3));
    EXPECT_EQ(ab.sizes.back(), 90u);
    EXPECT_EQ(b.other->tun.level, 3u) << "the first packet under the new SA promoted it";
    EXPECT_EQ(b.other->tun.link_sa, 0u);
    EXPECT_FALSE(b.other->tun.links[0]->sa_in) << "promotion frees the link SAs";

    // And back, after which both sides count what they saw.
    ASSERT_TRUE(send(b, payload_of(0x84, 1400), true));
    ASSERT_TRUE(run_until([&] { return a.received() == 1; }));
    EXPECT_EQ(tally(a), tally(1, 1400, 3));
    struct link* la = a.other->tun.links[0].get();
    EXPECT_EQ(la->stats.packets_out.total, 2u);
    EXPECT_EQ(la->stats.packets_in.total, 1u);
    EXPECT_EQ(la->stats.payload_in.total, 1400u);
    EXPECT_TRUE(la->stats_changed);
    EXPECT_EQ(a.eng.tun().ka_counters()[0], 2u) << "packets sent on direct links";
    EXPECT_EQ(a.eng.tun().ka_counters()[4], 1u) << "packets received on direct links";
}

// A relayed link adds the 12-byte relay MAC, which the relay (here the
// forwarder) checks and takes off.
TEST_F(tunnel_pair, a_relayed_link_adds_the_relay_mac)
{
    ab.strip = 12;
    struct link* l = make_link(a, LINK_T_relay, 0xA2, 0xB2, ab.port, keymat(3));
    l->relay_mac = std::make_unique<tun_mac>();
    l->relay_mac->set(tun_mac::sha256, "relay key", 9, 12);
    make_link(b, LINK_T_relay, 0xB2, 0xA2, ba.port, keymat(3));
    key_tunnel();
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    EXPECT_EQ(ab.sizes.back(), 102u);
}

// With a direct link that missed a keep-alive and a relayed one, ordering A
// picks the relayed link and ordering B the direct one: both are active and
// carry each payload with one sequence number; the second copy is a
// duplicate.
TEST_F(tunnel_pair, one_payload_on_two_active_links_is_delivered_once)
{
    forwarder relay_ab(loop, b.port);
    relay_ab.strip = 12;
    link_up();
    struct link* r = make_link(a, LINK_T_relay, 0xA3, 0xB3, relay_ab.port, keymat(1));
    r->relay_mac = std::make_unique<tun_mac>();
    r->relay_mac->set(tun_mac::sha256, "k", 1, 12);
    make_link(b, LINK_T_relay, 0xB3, 0xA3, ba.port, keymat(1));
    tunnel& t = a.other->tun;
    a.other->tun.links[0]->state = 1; // the direct link missed a keep-alive
    a.eng.tun().set_tunnel(&t);
    EXPECT_TRUE(t.links[0]->active && t.links[1]->active);
    EXPECT_FALSE(a.other->status_bits & PST_stale) << "the first choice (relayed) is not stale";
    t.links[1]->state = 2;
    a.eng.tun().set_tunnel(&t);
    EXPECT_TRUE(a.other->status_bits & PST_stale) << "now even the best link misses keep-alives";
    t.links[1]->state = 0;
    a.eng.tun().set_tunnel(&t);

    // Under the links' own SAs the numbering is the tunnel's: when the
    // other link goes first, the numbers go on.
    log_capture log;
    ASSERT_TRUE(send(a, payload_of(0x84, 100)));
    ASSERT_TRUE(run_until([&] { return log.contains("tun: duplicate seqno !!"); }));
    EXPECT_EQ(b.received(), 1u);
    EXPECT_EQ(ab.sizes.size() + relay_ab.sizes.size(), 2u);
    a.eng.tun().delete_link(&t, 0);
    a.eng.tun().set_tunnel(&t);
    ASSERT_TRUE(send(a, payload_of(0x84, 100)));
    ASSERT_TRUE(run_until([&] { return b.received() == 2; }));

    // The same with exchange SAs.
    key_tunnel();
    make_link(a, LINK_T_direct, 0xA1, 0xB1, ab.port, keymat(1));
    t.links[1]->state = 1;
    a.eng.tun().set_tunnel(&t);
    ASSERT_TRUE(t.links[0]->active && t.links[1]->active);
    ASSERT_TRUE(send(a, payload_of(0x84, 100), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 3; }));
    // The second copy's drop is not logged again within the second, so
    // wait for the datagram itself.
    ASSERT_TRUE(run_until([&] { return ab.sizes.size() + relay_ab.sizes.size() == 5; }));
    for (int i = 0; i < 5; ++i)
        loop.run_once(1);
    EXPECT_EQ(b.received(), 3u);
}

// The active links by orderings A and B, in table form.
TEST_F(tunnel_pair, set_tunnel_chooses_links_by_zombie_count_type_prio_and_transport)
{
    struct spec {
        uint8_t kind;
        uint8_t zombi;
        uint32_t prio;
        bool tcp;
    };
    struct row {
        const char* name;
        std::vector<spec> links;
        std::vector<bool> active;
    };
    const row rows[] = {
        {"one link", {{LINK_T_relay, 0, 0, false}}, {true}},
        {"direct before relayed", {{LINK_T_relay, 0, 0, false}, {LINK_T_direct, 0, 0, false}}, {false, true}},
        {"stale direct: both", {{LINK_T_direct, 1, 0, false}, {LINK_T_relay, 0, 0, false}}, {true, true}},
        {"prio 0 first", {{LINK_T_relay, 0, 5, false}, {LINK_T_relay, 0, 0, false}}, {false, true}},
        {"larger prio first", {{LINK_T_relay, 0, 3, false}, {LINK_T_relay, 0, 5, false}}, {false, true}},
        {"udp before tcp", {{LINK_T_relay, 0, 0, true}, {LINK_T_relay, 0, 0, false}}, {false, true}},
        {"server after relayed", {{LINK_T_server, 0, 0, true}, {LINK_T_relay, 0, 0, false}}, {false, true}},
    };
    tunnel& t = a.other->tun;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const spec& s : r.links) {
            ref_ptr<struct link> l = a.eng.tun().make_link(t);
            l->kind = s.kind;
            l->state = s.zombi;
            l->prio = s.prio;
            l->tcp = s.tcp;
            t.links.push_back(l);
        }
        a.eng.tun().set_tunnel(&t);
        for (size_t i = 0; i < r.active.size(); ++i)
            EXPECT_EQ(t.links[i]->active, r.active[i]) << i;
        while (!t.links.empty())
            a.eng.tun().delete_link(&t, 0);
    }
}

// On a keyed tunnel a packet without an SA (SPI 0 on a link without link
// SAs) would let anybody speak for the peer: it is dropped and logged.
TEST_F(tunnel_pair, an_unchecked_packet_on_a_keyed_tunnel_is_dropped)
{
    link_up();
    key_tunnel();
    struct link* lb = b.other->tun.links[0].get();
    lb->sa_in.reset();
    uint8_t pkt[20] = {0, 0, 0, 0xB1};
    pkt[10] = 0x84;
    log_capture log;
    b.eng.tun().receiver().on_link_packet(pkt, sizeof pkt, lb);
    EXPECT_TRUE(log.contains("tun: unchecked packet on a keyed tunnel")) << log.text();
    EXPECT_EQ(b.received(), 0u);

    // Before any key, such a packet is delivered unchecked (level 1): a
    // test-versions answer, which any level may carry, takes effect.
    b.other->tun.sec_i.clear();
    const bytes answer = versions_payload({7, 9});
    std::vector<uint8_t> bare(10 + answer.size());
    bare[3] = 0xB1;
    std::memcpy(bare.data() + 10, answer.data(), answer.size());
    b.eng.tun().receiver().on_link_packet(bare.data(), bare.size(), lb);
    EXPECT_EQ(b.received_bytes(), answer.size());
    EXPECT_EQ(b.other->test_versions, (std::set<uint16_t>{7, 9}));
}

// Every kind of bad packet is dropped: nothing is dispatched and only the
// window moves (after a good MAC).
TEST_F(tunnel_pair, bad_packets_are_dropped_with_their_reason)
{
    link_up();
    key_tunnel();
    tunnel& tb = b.other->tun;
    struct link* lb = tb.links[0].get();
    // A good packet to copy and spoil.
    ASSERT_TRUE(send(a, payload_of(0x84, 40), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    const size_t good_len = ab.sizes.back();

    // Seals `clear` (already padded as the row wants) under a's SA as the
    // next packet, so only the part under test is wrong.
    auto sealed = [&](const bytes& clear, uint32_t seq) {
        std::vector<uint8_t> p(10 + clear.size() + 16 + 32);
        const tun_sa& sa = *a.other->tun.sec_o.c;
        p[3] = 0xB1;
        p[4] = uint8_t(seq >> 24), p[5] = uint8_t(seq >> 16), p[6] = uint8_t(seq >> 8), p[7] = uint8_t(seq);
        p[8] = uint8_t(sa.spi >> 8), p[9] = uint8_t(sa.spi);
        std::memcpy(p.data() + 10, clear.data(), clear.size());
        uint8_t* iv = p.data() + 10 + clear.size();
        std::memset(iv, 7, 16);
        sa.cipher->cbc_encrypt(p.data() + 10, p.data() + 10, clear.size() / 16, iv);
        sa.mac.compute(p.data(), p.size() - 32, p.data() + p.size() - 32);
        return p;
    };
    bytes pad_ok = payload_of(0x84, 15) + bytes(1, '\x01');
    bytes bad_size = payload_of(0x84, 15) + bytes(1, '\x11');
    bytes bad_byte = payload_of(0x84, 13) + bytes("\x00\x01\x03", 3);

    struct row {
        const char* name;
        std::vector<uint8_t> pkt;
        const char* log; // null: silent
    };
    std::vector<uint8_t> bad_mac = sealed(pad_ok, 10);
    bad_mac[12] ^= 1;
    std::vector<uint8_t> unknown_spi = sealed(pad_ok, 11);
    unknown_spi[9] ^= 0x40;
    std::vector<uint8_t> short_hdr(9, 0);
    std::vector<uint8_t> replay = sealed(pad_ok, 1);
    const row rows[] = {
        {"short header", short_hdr, nullptr},
        {"unknown spi", unknown_spi, ">>> spi 1041, unknown !"},
        {"replayed number", replay, "tun: duplicate seqno !!"},
        {"bad mac", bad_mac, "tun: invalid mac !!"},
        {"pad size", sealed(bad_size, 12), "tun: invalid pad size !!"},
        {"pad byte", sealed(bad_byte, 13), "tun: invalid pad byte !!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        log_capture log;
        std::vector<uint8_t> p = r.pkt;
        b.eng.tun().receiver().on_link_packet(p.data(), p.size(), lb);
        if (r.log) {
            EXPECT_TRUE(log.contains(r.log)) << log.text();
        }
        EXPECT_EQ(b.received(), 1u);
    }
    EXPECT_EQ(tb.rx_top, 13u) << "the packets with good MACs moved the window";
    EXPECT_GT(good_len, 0u);

    // Datagrams that no link owns.
    log_capture log;
    uint8_t junk[12] = {0xDE, 0xAD, 0xBE, 0xEF};
    int err = 0;
    sk_sendto(a.eng.tun().current_udp_socket()->fd(), junk, sizeof junk, ip4_loopback, b.port, err);
    sk_sendto(a.eng.tun().current_udp_socket()->fd(), junk, 5, ip4_loopback, b.port, err);
    ASSERT_TRUE(run_until([&] { return log.contains("too short"); }));
    EXPECT_TRUE(log.contains("unknown tid deadbeef")) << log.text();
}

// The window's edges, as the numbered cases of a replay table.
TEST(tun_replay, window_edges)
{
    uint32_t top = 100;
    uint64_t map = 0;
    ASSERT_TRUE(replay_accept(top, map, 100));
    struct step {
        uint32_t seq;
        bool fresh;
    };
    const step steps[] = {
        {100, false}, {36, false}, {0, false}, {37, true}, {37, false}, {99, true}, {170, true},
        {107, true},  {106, false}, {37, false}, {169, true}, {170, false},
    };
    int n = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(n++);
        bool seen = replay_seen(top, map, s.seq);
        bool took = !seen && replay_accept(top, map, s.seq);
        EXPECT_EQ(took, s.fresh) << s.seq;
    }
    top = 10;
    map = ~uint64_t(0);
    ASSERT_TRUE(replay_accept(top, map, 200));
    EXPECT_EQ(map, uint64_t(1) << (200 % 64)) << "a jump past the window clears it";
    top = 0;
    map = 0;
    EXPECT_TRUE(replay_seen(top, map, 0)) << "0 under an SA is never fresh";
}

// Reordered, duplicated and lost datagrams: every payload that arrives is
// delivered once, in whatever order.
TEST_F(tunnel_pair, loss_duplication_and_reordering_deliver_each_payload_at_most_once)
{
    ab.seed = 7;
    ab.drop_pct = 10;
    ab.dup_pct = 20;
    ab.hold_pct = 20;
    link_up();
    key_tunnel();
    for (int i = 0; i < 200; ++i) {
        bytes p = payload_of(0x84, 64);
        p[1] = static_cast<char>(i);
        send(a, p, true);
        loop.run_once(0);
    }
    run_until([&] { return false; }, 20);
    uint64_t got = b.received();
    EXPECT_GT(got, 150u);
    EXPECT_LE(got, 200u);
}

// Removing the last link resets the tunnel: level 1, no SAs, numbering from
// 1, and the peer is placed again.
TEST_F(tunnel_pair, removing_the_last_link_resets_the_tunnel)
{
    link_up();
    key_tunnel();
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    tunnel& t = b.other->tun;
    b.eng.vpn().add_vpn_domain(vpn_null_domain, false);
    b.rec.calls.reset();
    b.eng.tun().delete_link(&t, 0);
    EXPECT_TRUE(b.other->tunnel_changed);
    b.eng.tun().set_tunnel(&t);
    EXPECT_FALSE(b.other->tunnel_changed);
    EXPECT_EQ(t.level, 1u);
    EXPECT_FALSE(t.sec_i.c || t.sec_o.c);
    EXPECT_EQ(t.tx_seq, 1u);
    EXPECT_EQ(t.need_ke + t.need_ae + t.need_ka + t.need_dhcp, 4);
    ASSERT_NE(b.other->vpn, nullptr) << "placed again";
    EXPECT_EQ(b.other->vpn_domain, vpn_null_domain);
    EXPECT_FALSE(b.eng.tun().has_links());

    // A new link carries sequence number 1 under its link SA.
    make_link(b, LINK_T_direct, 0xB1, 0xA1, ba.port, keymat(1));
    a.other->tun.sec_i.clear();
    a.other->tun.rx_top = 0;
    ASSERT_TRUE(send(b, payload_of(0x84, 8)));
    ASSERT_TRUE(run_until([&] { return a.received() == 1; }));
    EXPECT_EQ(a.other->tun.rx_top, 1u);
}

// An older link whose tid a newer link took over goes without taking the
// newer link's entry with it.
TEST_F(tunnel_pair, deleting_an_old_link_leaves_the_newer_one_with_its_tid)
{
    struct link* old_link = make_link(b, LINK_T_relay, 0xB1, 0xA1, ba.port, keymat(1));
    make_link(b, LINK_T_direct, 0xB1, 0xA1, ba.port, keymat(1));
    make_link(a, LINK_T_direct, 0xA1, 0xB1, ab.port, keymat(1));
    b.eng.tun().delete_link_obj(old_link);
    b.eng.tun().set_tunnel(&b.other->tun);
    ASSERT_EQ(b.eng.tun().find_link(0xB1) != nullptr, 1u);
    ASSERT_TRUE(send(a, payload_of(0x84, 16)));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
}

// Near the end of the numbers the sender asks for a new key exchange, and
// a fresh SA numbers from 1 again; the receiver's window follows it.
TEST_F(tunnel_pair, the_sequence_number_never_wraps_into_the_window)
{
    link_up();
    key_tunnel();
    tunnel& t = a.other->tun;
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    t.tx_seq = 0x80000000u;
    a.rec.calls.reset();
    // The exchange that the servicing starts goes no further than its
    // offer: the numbers of this SA are under test, not a new one.
    ab.drop_pct = 100;
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    EXPECT_EQ(t.xhg.type(), MSG_tun_ke) << "the servicing started a key exchange";
    EXPECT_FALSE(a.other->kx_mark);
    EXPECT_EQ(a.rec.calls.named("service_tunnel").size(), 1u);
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    EXPECT_EQ(a.rec.calls.named("service_tunnel").size(), 1u) << "asked once, not per packet";
    EXPECT_FALSE(a.other->kx_mark);
    ASSERT_TRUE(run_until([&] { return ab.sizes.size() >= 4; }));
    ab.drop_pct = 0;
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_TRUE(run_until([&] { return b.received() == 2; }));

    // The last number is used: nothing more leaves under this SA.
    t.tx_seq = 0xFFFFFFFFu;
    EXPECT_TRUE(send(a, payload_of(0x84, 16), true));
    EXPECT_FALSE(send(a, payload_of(0x84, 16), true));

    ASSERT_TRUE(run_until([&] { return b.received() == 3; }));

    // A fresh pair of SAs (as the exchange leaves them: the sender's
    // straight into use, the receiver's waiting in `n`) restarts at 1.
    tunnel& tb = b.other->tun;
    bytes km = keymat(120);
    size_t pos = 0;
    t.sec_o.c = tun_sa::make(km, pos, 2, 0x3003, SA_level_keyed);
    t.sec_o.c->options = 9;
    pos = 0;
    tb.sec_i.n = tun_sa::make(km, pos, 2, 0x3003, SA_level_keyed);
    tb.sec_i.n->options = 9;
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    EXPECT_EQ(t.tx_seq, 2u);
    ASSERT_TRUE(run_until([&] { return b.received() == 4; }));
    EXPECT_EQ(tb.rx_top, 1u);
    EXPECT_EQ(tb.sec_i.c->spi, 0x3003);
}

// Compression: marker 2 for a payload that shrinks, which comes back as it
// was; marker 1 and the payload as it is for one that does not shrink or
// has 8192 bytes or more.
TEST_F(tunnel_pair, compressed_payloads_round_trip)
{
    link_up();
    key_tunnel(5); // encrypt and compress
    bytes small(1000, 'a');
    small[0] = static_cast<char>(0x84);
    ASSERT_TRUE(send(a, small, true));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    EXPECT_EQ(tally(b), tally(1, 1000, 3)) << "as it was before compression";
    EXPECT_LT(ab.sizes[0], 200u);

    a.other->tun.sec_o.c->options = 6; // compress only
    std::vector<uint8_t> out(9000 + 64);
    for (size_t n : {size_t(8192), size_t(3)}) {
        bytes p(n, 'b');
        size_t len = a.eng.tun().sender().protect_payload(reinterpret_cast<const uint8_t*>(p.data()), n, a.other->tun,
                                                 out.data());
        EXPECT_EQ(len, n + 1) << n;
        EXPECT_EQ(out[0], 1) << n;
        EXPECT_EQ(std::memcmp(out.data() + 1, p.data(), n), 0);
    }
}

// A burst of sends in one wake-up leaves in about one system call per 64.
TEST_F(tunnel_pair, a_burst_of_sends_leaves_in_batches)
{
    link_up();
    udp_sock& s = *a.eng.tun().current_udp_socket();
    uint64_t calls = s.count().send_calls;
    for (int i = 0; i < 200; ++i)
        send(a, payload_of(0x84, 100));
    loop.run_once(0);
    EXPECT_EQ(s.count().datagrams_sent, 200u);
    EXPECT_LE(s.count().send_calls - calls, 4u);
    ASSERT_TRUE(run_until([&] { return b.received() == 200; }));
    EXPECT_LE(b.eng.tun().current_udp_socket()->count().read_calls, 20u);
}

// Legacy peers (bits without 0x20000000) protect their links with suite_v2
// contexts made from the key material.
TEST_F(tunnel_pair, legacy_peers_exchange_payloads_over_udp)
{
    a.other->bits = 0;
    b.other->bits = 0;
    link_up();
    EXPECT_EQ(a.other->tun.level, 9u);
    ASSERT_TRUE(send(a, payload_of(0x84, 300)));
    ASSERT_TRUE(send(b, payload_of(0x84, 20)));
    ASSERT_TRUE(run_until([&] { return b.received() == 1 && a.received() == 1; }));
    EXPECT_EQ(b.received_bytes(), 300u);
    EXPECT_EQ(a.received_bytes(), 20u);
    // What the dispatch was handed is the payload as it left: a
    // test-versions answer takes effect.
    ASSERT_TRUE(send(a, versions_payload({4})));
    ASSERT_TRUE(run_until([&] { return b.received() == 2; }));
    EXPECT_EQ(b.other->test_versions, std::set<uint16_t>{4});
}

// TCP links carry length-first frames through the framing pipe; the same
// payloads arrive as on UDP, for current and legacy peers.
TEST_F(tunnel_pair, tcp_links_carry_length_first_frames)
{
    for (uint32_t bits : {uint32_t(PBIT_current), uint32_t(0)}) {
        SCOPED_TRACE(bits);
        a.other->bits = bits;
        b.other->bits = bits;
        auto [ta, tb] = tcp_pair();
        make_link(a, LINK_T_direct, 0xA5, 0xB5, 0, keymat(5), ta);
        make_link(b, LINK_T_direct, 0xB5, 0xA5, 0, keymat(5), tb);
        if (bits)
            key_tunnel();
        const uint64_t b_had = b.received(), a_had = a.received();
        const uint64_t b_bytes = b.received_bytes(), a_bytes = a.received_bytes();
        const bytes answer = versions_payload({uint16_t(bits ? 3 : 2)});
        ASSERT_TRUE(send(a, payload_of(0x84, 2000)));
        ASSERT_TRUE(send(a, answer));
        ASSERT_TRUE(send(b, payload_of(0x84, 60000)));
        ASSERT_TRUE(run_until([&] { return b.received() == b_had + 2 && a.received() == a_had + 1; }));
        EXPECT_EQ(b.received_bytes() - b_bytes, 2000u + answer.size());
        EXPECT_EQ(a.received_bytes() - a_bytes, 60000u);
        EXPECT_EQ(b.other->test_versions, std::set<uint16_t>{uint16_t(bits ? 3 : 2)}) << "the frame behind the first";
        if (bits) {
            EXPECT_EQ(a.other->tun.level, 3u);
        }
        for (tunnel_side* s : {&a, &b}) {
            tunnel& t = s->other->tun;
            while (!t.links.empty())
                s->eng.tun().delete_link(&t, 0);
            s->eng.tun().set_tunnel(&t);
        }
    }
    EXPECT_EQ(tcp_sock_gauge.current, 0);
}

// A TCP socket that carries a link and closes takes its link with it.
TEST_F(tunnel_pair, a_closed_tcp_socket_removes_its_link)
{
    auto [ta, tb] = tcp_pair();
    make_link(a, LINK_T_direct, 0xA6, 0xB6, 0, keymat(6), ta);
    struct link* lb = make_link(b, LINK_T_relay, 0xB6, 0xA6, 0, keymat(6), tb);
    ref_ptr<struct link> hold(lb);
    tunnel& t = a.other->tun;
    t.links[0]->sk_tcp->close();
    a.eng.tun().on_tcp_sock_closed(*t.links[0]->sk_tcp);
    EXPECT_TRUE(t.links.empty());
    EXPECT_EQ(t.level, 1u);
    ASSERT_TRUE(run_until([&] { return b.other->tun.links.empty(); }));
    EXPECT_EQ(lb->t, nullptr);
}

// Server links send message 57 (no first field), mobile links message 72
// (the payload unprotected), only while the session is online and within
// their rate limiters.
TEST_F(tunnel_pair, server_and_mobile_links_go_through_the_servers)
{
    discard_pipe control;
    a.eng.ses().set_control_io(&control);
    key_tunnel();
    struct link* ls = make_link(a, LINK_T_server, 0x5555, 0x5555, 0, bytes(256, '\0'));
    ASSERT_TRUE(ls->active);
    ASSERT_TRUE(send(a, payload_of(0x84, 16), true));
    ASSERT_EQ(control.written.size(), 1u);
    const bytes& m = control.written[0];
    ASSERT_EQ(m.size(), 8u + 1 + 4 + 6 + 48 + 32);
    EXPECT_EQ(uint8_t(m[8]), 57);
    EXPECT_EQ(m.substr(9, 4), bytes("\0\0\x55\x55", 4));

    // The packet behind the id reaches b's server link as it left.
    struct link* lb = make_link(b, LINK_T_server, 0x5555, 0x5555, 0, bytes(256, '\0'));
    bytes pkt = m.substr(13);
    b.eng.tun().receiver().on_link_packet(reinterpret_cast<uint8_t*>(pkt.data()), pkt.size(), lb);
    EXPECT_EQ(tally(b), tally(1, 16, 3));

    // Offline, and over the link's rate: dropped without a word.
    control.written.clear();
    a.st.state = STATE_sync;
    send(a, payload_of(0x84, 16), true);
    a.st.state = STATE_online;
    ls->server_limiter = rate_limiter{8000, 0, 0};
    send(a, payload_of(0x84, 600), true);
    send(a, payload_of(0x84, 600), true);
    EXPECT_EQ(control.written.size(), 1u);

    // A mobile client's link carries the bare payload as message 72.
    control.written.clear();
    a.eng.tun().delete_link_obj(ls);
    a.other->bits = PBIT_mobile;
    make_link(a, LINK_T_mobile, 0x77, 0x0309, 0, bytes());
    ASSERT_TRUE(send(a, bytes("frame", 5), true));
    ASSERT_EQ(control.written.size(), 1u);
    EXPECT_EQ(control.written[0].substr(8), bytes("H\0\0\x03\x09" "frame", 10));
    a.eng.ses().set_control_io(nullptr);
}

// The engine-wide encryption limiter and the tunnel's receive limiter drop
// what goes over their rates, with their log lines; a rate of 0 lets
// everything pass.
TEST_F(tunnel_pair, encryption_and_receive_limiters_drop_over_their_rates)
{
    link_up();
    key_tunnel();
    log_capture log;
    a.eng.tun().start(8000);
    send(a, payload_of(0x84, 600), true);
    send(a, payload_of(0x84, 600), true);
    EXPECT_TRUE(log.contains("tun: oops! total enc"));
    a.eng.tun().start(0);
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));
    b.other->tun.rx_limiter = rate_limiter{8000, 0, 0};
    for (int i = 0; i < 3; ++i)
        send(a, payload_of(0x84, 600), true);
    ASSERT_TRUE(run_until([&] { return log.contains("tun: oops! per tunnel"); }));
    EXPECT_EQ(b.received(), 2u) << "the first packet of each burst passes";
}

// A peer that still speaks tunnel protocol 1 (HMAC-SHA-1 link SAs) is
// recognised by its MAC: the link SAs are made again for protocol 1 and
// the next packet gets through.
TEST_F(tunnel_pair, a_protocol_1_peer_is_recognised_by_its_mac)
{
    a.other->proto = 1;
    link_up();
    log_capture log;
    ASSERT_TRUE(send(a, payload_of(0x84, 30)));
    ASSERT_TRUE(run_until([&] { return log.contains("tun: fallback to v2 suite"); }));
    EXPECT_EQ(b.other->proto, 1u);
    EXPECT_EQ(b.received(), 0u) << "the packet that showed it is dropped";
    ASSERT_TRUE(send(a, payload_of(0x84, 30)));
    ASSERT_TRUE(run_until([&] { return b.received() == 1; }));

    // Once authenticated, a bad MAC is just that.
    log.clear();
    uint8_t junk[60] = {0, 0, 0, 0xB1, 0, 0, 0, 9};
    b.eng.tun().receiver().on_link_packet(junk, sizeof junk, b.other->tun.links[0].get());
    EXPECT_TRUE(log.contains("tun: invalid mac !!"));
}

// A peer counts as online when it is an online member of an online network.
TEST_F(tunnel_pair, a_peer_has_an_online_network_only_as_an_online_member_of_one)
{
    struct row {
        uint8_t net_online, member_online;
        bool expect;
    };
    const row rows[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
    peer* p = a.other;
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.net_online) * 10 + r.member_online);
        auto net = ref_ptr<network>::adopt(new network);
        net->rec.id = "n1";
        net->rec.online = r.net_online;
        auto m = std::make_unique<member>();
        m->net = net.get();
        m->p = p;
        m->rec.online = r.member_online;
        p->members = {m.get()};
        a.eng.ros().add_network("n1", net);
        EXPECT_EQ(a.eng.ros().peer_has_online_network(*p), r.expect);
        net->members[p->id] = std::move(m);
    }
    p->members.clear();
    EXPECT_FALSE(a.eng.ros().peer_has_online_network(*p)) << "no membership at all";
}

// Found by fuzzing the receive path: an old SA left beside a next one was
// kept when the next one was promoted, and from then on every packet under
// the current SA counted as the first under a new one, checked against a
// fresh replay window, so a replayed packet was delivered again. The
// exchange never installs such slots, but nothing may rest on that.
TEST_F(tunnel_pair, a_promoted_sa_leaves_no_old_one_beside_it_for_replays_to_pass)
{
    link_up();
    key_tunnel();
    tunnel& tx = a.other->tun;
    tunnel& rx = b.other->tun;
    const auto sa = [](uint8_t seed, uint16_t spi) {
        size_t pos = 0;
        auto s = tun_sa::make(keymat(seed), pos, 2, spi, SA_level_keyed);
        s->options = 9;
        return s;
    };
    rx.sec_i.o = sa(60, 0x0F0F);
    rx.sec_o.o = sa(61, 0x0F10);
    rx.sec_i.n = sa(70, 0x3003);
    rx.sec_o.n = sa(71, 0x3004);
    tx.sec_o.c = sa(70, 0x3003);
    std::vector<uint8_t> work(peer_transport::tx_head + 200);
    const auto seal = [&] {
        const bytes payload = payload_of(0x84, 16);
        size_t plen = a.eng.tun().sender().protect_payload(reinterpret_cast<const uint8_t*>(payload.data()),
                                                           payload.size(), tx, work.data() + peer_transport::tx_head);
        uint32_t seq = 0;
        size_t len = 0;
        size_t at = a.eng.tun().sender().seal_link_packet(work.data(), peer_transport::tx_head, plen, *tx.links[0],
                                                          false, true, seq, len);
        return std::vector<uint8_t>(work.begin() + long(at), work.begin() + long(at + len));
    };
    const auto deliver = [&](std::vector<uint8_t> pkt) {
        b.eng.tun().receiver().on_link_packet(pkt.data(), pkt.size(), rx.links[0].get());
        return b.received();
    };
    EXPECT_EQ(deliver(seal()), 1u) << "the first packet under the next SA promotes it";
    EXPECT_FALSE(rx.sec_i.o) << "and the old one goes";
    const std::vector<uint8_t> second = seal();
    EXPECT_EQ(deliver(second), 2u);
    EXPECT_EQ(deliver(second), 2u) << "a replay is dropped";
}
