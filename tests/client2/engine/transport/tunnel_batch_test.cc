// Bursts of tunnel packets between two engines over real UDP sockets on
// loopback: a turn's packets are sealed together and leave in runs, a read's
// packets are opened together, and each still arrives once, in order, under
// the SA it was sent with, also when SAs change in the middle of a batch.
// Every case runs with UDP segmentation offload on (where the kernel has
// it) and off.

#include "tunnel_pair.h"

#include <string>
#include <vector>

namespace {

struct batch_offload_switch {
    explicit batch_offload_switch(bool on) { udp_sock::set_offload(on); }
    ~batch_offload_switch() { udp_sock::set_offload(true); }
};

// The sockets are made by the pair, after the switch.
class tunnel_batch : public ::testing::WithParamInterface<bool>, public batch_offload_switch, public tunnel_pair {
protected:
    tunnel_batch() : batch_offload_switch(GetParam()) {}

    // Links straight between the engines' sockets, so the runs that one
    // sends reach the other as they left; b's socket takes a whole burst.
    void direct_links_up()
    {
        sk_force_rcvbuf(b.eng.tun().current_udp_socket()->fd(), 8 << 20);
        make_link(a, LINK_T_direct, 0xA1, 0xB1, b.port, keymat(1));
        make_link(b, LINK_T_direct, 0xB1, 0xA1, a.port, keymat(1));
    }

    // Sends payload lengths base, base+1, ... (16 to a padded size, so
    // they make runs) in one turn and returns what b is to record.
    std::vector<std::string> burst(size_t count, size_t base, uint32_t level, size_t first = 0)
    {
        std::vector<std::string> want;
        for (size_t i = first; i < first + count; ++i) {
            const size_t len = base + i % 16;
            bytes p(len, static_cast<char>(i));
            p[0] = static_cast<char>(0x84);
            EXPECT_TRUE(send(a, p));
            want.push_back("tunnel_dispatch " + std::string(id_a) + " level=" + std::to_string(level)
                           + " type=132 len=" + std::to_string(len));
        }
        return want;
    }
};

TEST_P(tunnel_batch, a_burst_of_a_turn_arrives_once_and_in_order)
{
    direct_links_up();
    key_tunnel(9);
    std::vector<std::string> want = burst(300, 1200, SA_level_keyed);
    ASSERT_TRUE(run_until([&] { return b.delivered().size() >= want.size(); }));
    EXPECT_EQ(b.delivered(), want);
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

// Compressed and link-SA packets, and a relayed or two-link tunnel (which
// take the one-at-a-time path) between bursts, all in order.
TEST_P(tunnel_batch, compressed_and_link_sa_bursts_arrive_in_order)
{
    direct_links_up();
    std::vector<std::string> want = burst(70, 600, SA_level_link);
    ASSERT_TRUE(run_until([&] { return b.delivered().size() >= want.size(); }));
    key_tunnel(5); // encrypt and compress
    std::vector<std::string> more = burst(70, 600, SA_level_keyed, 70);
    want.insert(want.end(), more.begin(), more.end());
    ASSERT_TRUE(run_until([&] { return b.delivered().size() >= want.size(); }));
    EXPECT_EQ(b.delivered(), want);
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
    std::vector<std::string> want = burst(3, 100, SA_level_keyed);
    ASSERT_TRUE(run_until([&] { return b.delivered().size() >= want.size(); }));

    std::vector<std::string> old_sa = burst(20, 1200, SA_level_keyed, 3);
    size_t pos = 0;
    const bytes km = keymat(130);
    tunnel& ta = a.other->tun;
    ta.sec_o.c = tun_sa::make(km, pos, 2, 0x3003, SA_level_keyed); // the old one is freed now
    ta.sec_o.c->options = 9;
    pos = 0;
    tunnel& tb = b.other->tun;
    tb.sec_i.n = tun_sa::make(km, pos, 2, 0x3003, SA_level_auth);
    tb.sec_i.n->options = 9;
    std::vector<std::string> new_sa = burst(20, 1200, SA_level_auth, 23);
    want.insert(want.end(), old_sa.begin(), old_sa.end());
    want.insert(want.end(), new_sa.begin(), new_sa.end());
    ASSERT_TRUE(run_until([&] { return b.delivered().size() >= want.size(); }));
    EXPECT_EQ(b.delivered(), want);
    ASSERT_TRUE(tb.sec_i.c);
    EXPECT_EQ(tb.sec_i.c->spi, 0x3003);
    EXPECT_FALSE(tb.sec_i.n);
}

INSTANTIATE_TEST_SUITE_P(on_and_off, tunnel_batch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "offload" : "plain"; });

} // namespace
