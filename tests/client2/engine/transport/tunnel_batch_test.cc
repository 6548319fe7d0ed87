// Bursts of tunnel packets between two engines over real UDP sockets on
// loopback: a turn's packets are sealed together and leave in runs, a read's
// packets are opened together, and each still arrives once, in order, under
// the SA it was sent with, also when SAs change in the middle of a batch.
// Every case runs with UDP segmentation offload on (where the kernel has
// it) and off.

#include "../frame_tap.h"
#include "tunnel_pair.h"

#include <iterator>
#include <memory>
#include <vector>

namespace {

struct batch_offload_switch {
    explicit batch_offload_switch(bool on) { udp_sock::set_offload(on); }
    ~batch_offload_switch() { udp_sock::set_offload(true); }
};

// The sockets are made by the pair, after the switch. b holds a layer-2
// domain with a's peer in it: the frames that a's payloads carry reach its
// adapter in memory in the order b's dispatch took them.
class tunnel_batch : public ::testing::WithParamInterface<bool>, public batch_offload_switch, public tunnel_pair {
protected:
    using frame = std::vector<uint8_t>;

    tunnel_batch() : batch_offload_switch(GetParam())
    {
        // Keyed by hand, not authenticated: no class of tunnel is blocked.
        b.cfg.peer_defaults.block_mask = 0;
        b.st.vip4_addr = 0x0a000002;
        b.st.bits = 0x20;
        auto t = std::make_unique<frame_tap>();
        tap = t.get();
        dom = std::make_unique<vpn_domain>("T", std::move(t), nullptr, b.eng.ctx());
        vpn_domain_cfg c;
        c.l2 = true;
        c.ip4 = 0x0a000002;
        c.mask = 0xff000000;
        c.ip6 = vip6(c.ip4);
        c.prefix = 96;
        dom->config(c);
        dom->enable();
        b.rec.calls.finish_jobs();
        entry = dom->add_peer(b.other);
        b.other->vpn = entry;
        vpn_peer_cfg pc;
        pc.eth_mode = true;
        dom->set_peer_cfg(entry, pc);
    }
    ~tunnel_batch() override
    {
        dom->del_peer(entry);
        b.other->vpn = nullptr;
        dom.reset();
    }

    // Links straight between the engines' sockets, so the runs that one
    // sends reach the other as they left; b's socket takes a whole burst.
    void direct_links_up()
    {
        sk_force_rcvbuf(b.eng.tun().current_udp_socket()->fd(), 8 << 20);
        make_link(a, LINK_T_direct, 0xA1, 0xB1, b.port, keymat(1));
        make_link(b, LINK_T_direct, 0xB1, 0xA1, a.port, keymat(1));
    }

    // Sends payloads of lengths base, base+1, ... (16 to a padded size, so
    // they make runs) in one turn, each a layer-2 frame numbered `i`, and
    // returns the frames that b's adapter is to get.
    std::vector<frame> burst(size_t count, size_t base, size_t first = 0)
    {
        std::vector<frame> want;
        for (size_t i = first; i < first + count; ++i) {
            frame f(base + i % 16 - 2, static_cast<uint8_t>(i));
            const uint8_t head[14] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x88, 0xb5};
            std::copy(std::begin(head), std::end(head), f.begin());
            bytes p("\x87\x00", 2);
            p.append(f.begin(), f.end());
            EXPECT_TRUE(send(a, p));
            want.push_back(f);
        }
        return want;
    }

    bool got(size_t n) { return run_until([&] { return tap->written.size() >= n; }); }

    std::unique_ptr<vpn_domain> dom;
    frame_tap* tap = nullptr;
    vpn_peer* entry = nullptr;
};

TEST_P(tunnel_batch, a_burst_of_a_turn_arrives_once_and_in_order)
{
    direct_links_up();
    key_tunnel(9);
    std::vector<frame> want = burst(300, 1200);
    ASSERT_TRUE(got(want.size()));
    EXPECT_EQ(tap->written, want);
    // All under the exchange SA: its window took each number once.
    tunnel& tb = b.other->tun;
    EXPECT_EQ(tb.link_sa, 0u);
    EXPECT_EQ(tb.rx_top, 300u);
    udp_sock& tx = *a.eng.tun().current_udp_socket();
    udp_sock& rx = *b.eng.tun().current_udp_socket();
    EXPECT_EQ(tx.count().send_errors, 0u);
    if (GetParam() && tx.gso() && rx.gro()) {
        EXPECT_GT(rx.count().runs_read, 0u);
    }
    if (!GetParam()) {
        EXPECT_EQ(rx.count().runs_read, 0u);
    }
    // A burst of 300 leaves in batches of 64, not packet by packet.
    EXPECT_LE(tx.count().send_calls, 10u);
}

// Compressed and link-SA packets, all in order, each under the SA it was
// sent with: the link SAs' numbers first, then the exchange SA's from 1.
TEST_P(tunnel_batch, compressed_and_link_sa_bursts_arrive_in_order)
{
    direct_links_up();
    std::vector<frame> want = burst(70, 600);
    ASSERT_TRUE(got(want.size()));
    tunnel& tb = b.other->tun;
    EXPECT_NE(tb.link_sa, 0u);
    EXPECT_EQ(tb.rx_top, 70u);
    key_tunnel(5); // encrypt and compress
    std::vector<frame> more = burst(70, 600, 70);
    want.insert(want.end(), more.begin(), more.end());
    ASSERT_TRUE(got(want.size()));
    EXPECT_EQ(tap->written, want);
    EXPECT_EQ(tb.link_sa, 0u);
    EXPECT_EQ(tb.rx_top, 70u);
    EXPECT_EQ(tb.options, 5u);
}

// A's packets under its current SA wait to be sealed while a new SA
// replaces (and frees) it in the same turn; B holds both, the new one
// waiting for its first packet. Every packet arrives: the first under the
// new SA promotes it in the middle of B's batch, and the window restarts.
TEST_P(tunnel_batch, an_sa_replaced_in_the_middle_of_a_batch_loses_nothing)
{
    direct_links_up();
    key_tunnel(9);
    // Settle the tunnel on the first SA.
    std::vector<frame> want = burst(3, 100);
    ASSERT_TRUE(got(want.size()));

    std::vector<frame> old_sa = burst(20, 1200, 3);
    size_t pos = 0;
    const bytes km = keymat(130);
    tunnel& ta = a.other->tun;
    ta.sec_o.c = tun_sa::make(km, pos, 2, 0x3003, SA_level_keyed); // the old one is freed now
    ta.sec_o.c->options = 9;
    pos = 0;
    tunnel& tb = b.other->tun;
    tb.sec_i.n = tun_sa::make(km, pos, 2, 0x3003, SA_level_auth);
    tb.sec_i.n->options = 9;
    std::vector<frame> new_sa = burst(20, 1200, 23);
    want.insert(want.end(), old_sa.begin(), old_sa.end());
    want.insert(want.end(), new_sa.begin(), new_sa.end());
    ASSERT_TRUE(got(want.size()));
    EXPECT_EQ(tap->written, want);
    ASSERT_TRUE(tb.sec_i.c);
    EXPECT_EQ(tb.sec_i.c->spi, 0x3003);
    EXPECT_FALSE(tb.sec_i.n);
    // The new SA's window holds its 20 numbers (the old one's reached 23).
    EXPECT_EQ(tb.rx_top, 20u);
    EXPECT_EQ(tb.level, uint32_t(SA_level_auth));
}

INSTANTIATE_TEST_SUITE_P(on_and_off, tunnel_batch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "offload" : "plain"; });

} // namespace
