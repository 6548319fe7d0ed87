// The reliable-datagram session: its window, acknowledgements, held
// datagrams and retransmission, on a loop whose clock the test steps, and
// two sessions joined in memory through a lossy, duplicating, reordering
// carrier.

#include "client2/engine/transport/rddp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

int64_t clock_ms = 0;

evl_clock stepped_clock()
{
    clock_ms = 1000000;
    return evl_clock{[] { return clock_ms; }, [] { return int64_t(1800000000); }};
}

uint32_t word(const bytes& p, size_t at = 0)
{
    return uint32_t(uint8_t(p[at])) << 24 | uint32_t(uint8_t(p[at + 1])) << 16 | uint32_t(uint8_t(p[at + 2])) << 8
           | uint8_t(p[at + 3]);
}

bytes word_bytes(std::initializer_list<uint32_t> ws, const std::string& tail = "")
{
    bytes b;
    for (uint32_t w : ws)
        msg_put_u32(b, w);
    return b + tail;
}

// Records what a session delivers and sends; may close it on a delivery.
struct rddp_recorder : rddp_cb {
    void on_packet(const uint8_t* d, size_t n) override
    {
        got.emplace_back(reinterpret_cast<const char*>(d), n);
        if (close_on && got.size() == close_on)
            s->close();
    }
    void send(const uint8_t* p, size_t n) override { sent.emplace_back(reinterpret_cast<const char*>(p), n); }

    rddp_session* s = nullptr;
    size_t close_on = 0;
    std::vector<bytes> got;
    std::vector<bytes> sent;
};

class rddp_fixture : public ::testing::Test {
protected:
    rddp_fixture() : loop(stepped_clock()) { loop.init(); }
    ~rddp_fixture() override
    {
        // A test may close a session itself (or have a delivery close it),
        // so the fixture keeps a reference of its own to ask it afterwards.
        for (rddp_session* s : open) {
            if (!s->closed())
                s->close();
            s->release();
        }
    }

    rddp_session* make(rddp_recorder& r, size_t queue_max = 1 << 20)
    {
        auto* s = new rddp_session(loop, &r, 8, 250, queue_max);
        r.s = s;
        s->add_ref();
        open.push_back(s);
        return s;
    }
    void recv(rddp_session* s, const bytes& p) { s->on_recv(reinterpret_cast<const uint8_t*>(p.data()), p.size()); }
    uint32_t send(rddp_session* s, const std::string& d, bool want_ack = false)
    {
        return s->send(reinterpret_cast<const uint8_t*>(d.data()), d.size(), want_ack);
    }
    void step(int64_t ms)
    {
        clock_ms += ms;
        loop.run_once(0);
    }

    evl loop;
    std::vector<rddp_session*> open;
};

} // namespace

TEST_F(rddp_fixture, the_window_holds_eight_and_acknowledgements_refill_it)
{
    rddp_recorder r;
    rddp_session* s = make(r);
    for (int i = 1; i <= 10; ++i)
        send(s, "d" + std::to_string(i));
    ASSERT_EQ(r.sent.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(word(r.sent[i]), i + 1) << "numbered from 1, no acknowledgement asked";
    EXPECT_EQ(s->queued(), 2u);

    recv(s, word_bytes({0x40000003}));
    EXPECT_EQ(s->unacked(), 8u);
    ASSERT_EQ(r.sent.size(), 10u);
    EXPECT_EQ(word(r.sent[8]), 9u);
    EXPECT_EQ(word(r.sent[9]), 0x20000000u | 10) << "the last of the refill asks for an acknowledgement";
    EXPECT_EQ(r.sent[9].substr(4), "d10");

    // Silence: the newest is sent again, asking for an acknowledgement.
    step(250);
    ASSERT_EQ(r.sent.size(), 11u);
    EXPECT_EQ(word(r.sent[10]), 0x20000000u | 10);
    // An acknowledgement with request: the lowest unacknowledged goes again.
    recv(s, word_bytes({0x60000005}));
    ASSERT_EQ(r.sent.size(), 12u);
    EXPECT_EQ(word(r.sent[11]), 0x20000000u | 5);
}

// A peer that never acknowledges made the session keep everything it was
// asked to send (a gateway queued 92 MB of address replies). The bytes sent
// and not acknowledged or still queued are bounded: past the bound a send is
// refused, and an acknowledgement makes room again.
TEST_F(rddp_fixture, a_peer_that_never_acknowledges_fills_a_bounded_queue)
{
    rddp_recorder r;
    rddp_session* s = make(r, 1000);
    const std::string hundred(100, 'x');
    for (uint32_t i = 1; i <= 10; ++i)
        EXPECT_EQ(send(s, hundred), i);
    EXPECT_EQ(s->pending_bytes(), 1000u);
    EXPECT_EQ(send(s, "y"), 0u) << "full";
    EXPECT_EQ(s->unacked() + s->queued(), 10u);
    EXPECT_TRUE(s->unacknowledged(1));
    EXPECT_TRUE(s->unacknowledged(10)) << "queued counts too";

    recv(s, word_bytes({0x40000003}));
    EXPECT_FALSE(s->unacknowledged(2));
    EXPECT_EQ(s->pending_bytes(), 800u);
    EXPECT_EQ(send(s, std::string(200, 'z')), 11u);
    EXPECT_EQ(send(s, "y"), 0u);
}

TEST_F(rddp_fixture, early_datagrams_are_held_and_delivered_in_order)
{
    rddp_recorder r;
    rddp_session* s = make(r);
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u})
        recv(s, word_bytes({n}, "x"));
    r.sent.clear();
    recv(s, word_bytes({7}, "seven"));
    EXPECT_EQ(s->held(), 1u);
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0], word_bytes({0x60000006})) << "asks for what it lacks";
    recv(s, word_bytes({7}, "copy"));
    recv(s, word_bytes({0x9FFFFFFF, 6}, "six")); // a word of unknown type is skipped
    ASSERT_EQ(r.got.size(), 7u);
    EXPECT_EQ(r.got[5], "six");
    EXPECT_EQ(r.got[6], "seven") << "the first copy is kept";
    EXPECT_EQ(s->expected(), 8u);
    recv(s, word_bytes({3}, "old"));
    EXPECT_EQ(r.got.size(), 7u) << "delivered before";
    recv(s, word_bytes({8 + rddp_session::hold_limit + 1}, "far"));
    EXPECT_EQ(s->held(), 0u) << "too far ahead to hold";
}

TEST_F(rddp_fixture, a_delivery_that_closes_the_session_ends_the_receive)
{
    rddp_recorder r;
    r.close_on = 1;
    rddp_session* s = make(r);
    s->add_ref();
    recv(s, word_bytes({2}, "b"));
    r.sent.clear();
    recv(s, word_bytes({0x20000001}, "a"));
    EXPECT_EQ(r.got, std::vector<bytes>{"a"});
    EXPECT_TRUE(r.sent.empty()) << "no acknowledgement after the close";
    EXPECT_TRUE(s->closed());
    s->release();
}

TEST_F(rddp_fixture, a_thousand_datagrams_cross_a_bad_carrier_once_and_in_order)
{
    rddp_recorder ra, rb;
    rddp_session* a = make(ra);
    rddp_session* b = make(rb);
    std::mt19937 rnd(7);
    std::vector<bytes> held;
    // Carries what each side sent: 20% lost, 20% doubled, 20% held back
    // until the next packet.
    auto carry = [&](rddp_recorder& from, rddp_session* to) {
        std::vector<bytes> out;
        out.swap(from.sent);
        for (bytes& p : out) {
            const unsigned x = rnd() % 100;
            if (x < 20)
                continue;
            if (x < 40) {
                held.push_back(p);
                continue;
            }
            recv(to, p);
            if (x < 60)
                recv(to, p);
            for (bytes& h : held)
                recv(to, h);
            held.clear();
        }
    };
    std::vector<bytes> want;
    for (int i = 0; i < 1000; ++i) {
        want.push_back("datagram " + std::to_string(i));
        send(a, want.back());
    }
    for (int turn = 0; turn < 20000 && rb.got.size() < want.size(); ++turn) {
        carry(ra, b);
        carry(rb, a);
        if (ra.sent.empty() && rb.sent.empty())
            step(250);
    }
    EXPECT_EQ(rb.got, want);
}
