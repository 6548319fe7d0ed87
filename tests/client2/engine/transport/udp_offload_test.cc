// The UDP sockets' batches with and without segmentation offload: runs of
// one size to one address leave as one send, coalesced runs are cut back
// into their datagrams, and datagrams queued for sealing are sealed before
// anything of the queue leaves. Real sockets on loopback.

#include "client2/engine/transport/udp_sock.h"
#include "platform/socket.h"
#include "platform/udp_offload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps what each read returned, in order.
struct reader : udp_sock_cb {
    void on_udp_read(udp_sock& s) override
    {
        int err = 0;
        int n = s.read_batch(err);
        for (int i = 0; i < n; ++i) {
            const udp_sock::datagram& d = s.received(i);
            got.emplace_back(reinterpret_cast<const char*>(d.data), d.len);
        }
    }
    std::vector<std::string> got;
};

// Every datagram a distinct pattern: its index in each byte, then its length.
std::string datagram_of(size_t i, size_t len)
{
    std::string s(len, static_cast<char>('a' + i % 26));
    if (len >= 2) {
        s[0] = static_cast<char>(i);
        s[1] = static_cast<char>(i >> 8);
    }
    return s;
}

struct bound {
    int fd = -1;
    uint16_t port = 0;
    bound()
    {
        EXPECT_EQ(sk_udp_create(fd), 0);
        EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
        uint32_t ip = 0;
        sk_getsockname(fd, ip, port);
    }
};

// Sets the process-wide switch for sockets made in the test, and back.
struct offload_switch {
    explicit offload_switch(bool on) { udp_sock::set_offload(on); }
    ~offload_switch() { udp_sock::set_offload(true); }
};

class udp_offload : public ::testing::TestWithParam<bool> {
protected:
    udp_offload() : sw(GetParam()) { loop.init(); }

    ref_ptr<udp_sock> make(udp_sock_cb* user)
    {
        bound b;
        return ref_ptr<udp_sock>::adopt(new udp_sock(loop, user, b.fd, ip4_loopback, b.port));
    }

    template <class F>
    bool run_until(F done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
            loop.run_once(10);
        return done();
    }

    offload_switch sw;
    evl loop;
};

// Sizes and destinations that make runs, cut them (another size, another
// address, a shorter datagram ending one, the kernel's bound on a run's
// bytes) and leave single datagrams; the receivers (with receive offload
// when the test has it on) see each datagram whole and in order.
TEST_P(udp_offload, queued_datagrams_arrive_whole_and_in_order)
{
    struct step {
        size_t len;
        int to; // receiver 0 or 1
    };
    std::vector<step> steps;
    for (int i = 0; i < 20; ++i)
        steps.push_back({1400, 0});
    steps.push_back({700, 0}); // ends the run
    for (int i = 0; i < 5; ++i)
        steps.push_back({1400, 1});
    for (int i = 0; i < 3; ++i)
        steps.push_back({1400, 0});
    steps.push_back({1, 0});
    steps.push_back({1500, 0}); // longer than the run before it: a run of its own
    for (int i = 0; i < 33; ++i)
        steps.push_back({2100, 1}); // past 65,507 bytes in one run
    reader r[2];
    ref_ptr<udp_sock> rx[2] = {make(&r[0]), make(&r[1])};
    for (auto& s : rx)
        EXPECT_EQ(s->gro(), GetParam() && udp_offload_probe().gro);
    reader none;
    ref_ptr<udp_sock> tx = make(&none);
    EXPECT_EQ(tx->gso(), GetParam() && udp_offload_probe().gso);

    std::vector<std::string> want[2];
    const size_t sent_before = tx->count().send_calls;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string d = datagram_of(i, steps[i].len);
        want[steps[i].to].push_back(d);
        ASSERT_TRUE(tx->send(d.data(), d.size(), ip4_loopback, rx[steps[i].to]->port()));
    }
    EXPECT_EQ(tx->queued(), 0u); // the full queue went at once
    EXPECT_EQ(tx->count().send_calls - sent_before, 1u);
    EXPECT_EQ(tx->count().datagrams_sent, 64u);
    EXPECT_EQ(tx->count().send_errors, 0u);
    ASSERT_TRUE(run_until([&] { return r[0].got.size() == want[0].size() && r[1].got.size() == want[1].size(); }));
    EXPECT_EQ(r[0].got, want[0]);
    EXPECT_EQ(r[1].got, want[1]);
    // Runs reach a receiver with receive offload whole, and are cut there.
    const uint64_t runs = rx[0]->count().runs_read + rx[1]->count().runs_read;
    if (rx[0]->gro() && tx->gso()) {
        EXPECT_GT(runs, 0u);
    }
    if (!GetParam()) {
        EXPECT_EQ(runs, 0u);
    }
}

// Rewrites every byte of the datagrams it was told of, as sealing would.
struct xor_sealer : udp_tx_sealer {
    void seal_pending() override
    {
        calls++;
        for (auto& [p, n] : slots)
            for (size_t i = 0; i < n; ++i)
                p[i] ^= 0x5A;
        slots.clear();
    }
    int calls = 0;
    std::vector<std::pair<uint8_t*, size_t>> slots;
};

// Datagrams written in place and named to a sealer leave sealed, also when
// the queue fills and goes before the turn's end; a forgotten sealer is
// not called again.
TEST_P(udp_offload, a_sealer_runs_before_its_datagrams_leave)
{
    reader r;
    ref_ptr<udp_sock> rx = make(&r);
    reader none;
    ref_ptr<udp_sock> tx = make(&none);
    xor_sealer sealer;
    std::vector<std::string> want;
    for (size_t i = 0; i < udp_sock::batch + 3; ++i) {
        std::string d = datagram_of(i, 300);
        uint8_t* slot = tx->tx_slot();
        ASSERT_NE(slot, nullptr);
        for (size_t k = 0; k < d.size(); ++k)
            slot[k] = static_cast<uint8_t>(d[k] ^ 0x5A);
        sealer.slots.emplace_back(slot, d.size());
        tx->tx_commit(d.size(), ip4_loopback, rx->port(), &sealer);
        want.push_back(d);
    }
    EXPECT_EQ(sealer.calls, 1); // the full queue went at once
    loop.run_once(0);
    EXPECT_EQ(sealer.calls, 2);
    ASSERT_TRUE(run_until([&] { return r.got.size() == want.size(); }));
    EXPECT_EQ(r.got, want);

    tx->tx_commit(0, ip4_loopback, rx->port(), &sealer);
    tx->forget_sealer(&sealer);
    tx->flush();
    EXPECT_EQ(sealer.calls, 2);
}

INSTANTIATE_TEST_SUITE_P(on_and_off, udp_offload, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "offload" : "plain"; });

} // namespace
