// libFuzzer target for reliable datagrams (client2/engine/transport/rddp.h):
// two sessions joined by a carrier that the input drives, on a loop whose
// clock the input moves.
//
// The first byte picks the mode:
// - even: the rest is packets (a length byte and its bytes) for one session
//   that also sends now and then. Whatever comes, the datagrams held ahead
//   of the expected one stay within hold_limit, and what the session keeps
//   to send within its bound.
// - odd: the rest is operations, each one byte: below 0x40 A sends a
//   numbered datagram; 0x40 to 0x7F the carrier delivers the packet it
//   holds at the place the next byte picks, 0x80 to 0x9F delivers a copy and
//   keeps it, 0xA0 to 0xBF drops one; 0xC0 and up moves the clock by up to
//   1 s. Afterwards the carrier stops losing and runs until nothing is in
//   flight. The invariant: B delivers every datagram A sent exactly once and
//   in order, whatever the carrier did, and never holds more than
//   hold_limit.
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/engine/rddp_fuzz -max_total_time=300

#include "fuzz_side.h"

#include "client2/engine/transport/rddp.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr size_t queue_max = 1 << 16;

struct end : rddp_cb {
    std::deque<bytes>* out = nullptr;
    std::vector<bytes> got;
    void on_packet(const uint8_t* d, size_t n) override { got.emplace_back(reinterpret_cast<const char*>(d), n); }
    void send(const uint8_t* p, size_t n) override
    {
        if (out)
            out->emplace_back(reinterpret_cast<const char*>(p), n);
    }
};

struct world_t {
    world_t() { loop.init(); }
    evl loop{fuzz_clock::make()};
};

evl& loop() { return fuzz_world<world_t>().loop; }

void check_caps(const rddp_session& s)
{
    FUZZ_CHECK(s.held() <= rddp_session::hold_limit);
    FUZZ_CHECK(s.pending_bytes() <= queue_max);
}

void deliver(rddp_session* s, const bytes& p)
{
    s->on_recv(reinterpret_cast<const uint8_t*>(p.data()), p.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<world_t>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::deque<bytes> a_to_b, b_to_a;
    end a, b;
    a.out = &a_to_b;
    b.out = &b_to_a;
    auto* sa = new rddp_session(loop(), &a, 8, 250, queue_max);
    auto* sb = new rddp_session(loop(), &b, 8, 250, queue_max);
    uint32_t sent = 0;
    auto send = [&] {
        bytes d(4, '\0');
        std::memcpy(d.data(), &sent, 4);
        if (sa->send(reinterpret_cast<const uint8_t*>(d.data()), d.size(), sent % 3 == 0))
            sent++;
    };

    if (!(data[0] & 1)) {
        for (size_t at = 1; at < size;) {
            const size_t want = data[at++];
            const size_t n = std::min(want, size - at);
            sb->on_recv(data + at, n);
            at += n;
            check_caps(*sb);
            if (n % 7 == 0)
                sb->send(data + at - n, n, n % 2);
            check_caps(*sb);
        }
    } else {
        for (size_t at = 1; at < size; at++) {
            const uint8_t op = data[at];
            if (op < 0x40) {
                send();
            } else if (op < 0xC0) {
                std::deque<bytes>& q = (op & 1) ? b_to_a : a_to_b;
                if (q.empty() || ++at >= size)
                    break;
                const size_t k = data[at] % q.size();
                bytes p = q[k];
                if (op < 0x80 || op >= 0xA0)
                    q.erase(q.begin() + long(k));
                if (op < 0xA0)
                    deliver((op & 1) ? sa : sb, p);
            } else {
                fuzz_step(loop(), (op - 0xC0) * 16);
            }
            check_caps(*sa);
            check_caps(*sb);
        }
        // A carrier that loses nothing from here on; the retransmission
        // timer brings what was lost.
        for (int round = 0; round < 4000 && (sa->unacked() || sa->queued() || !a_to_b.empty() || !b_to_a.empty());
             round++) {
            while (!a_to_b.empty() || !b_to_a.empty()) {
                if (!a_to_b.empty()) {
                    bytes p = std::move(a_to_b.front());
                    a_to_b.pop_front();
                    deliver(sb, p);
                }
                if (!b_to_a.empty()) {
                    bytes p = std::move(b_to_a.front());
                    b_to_a.pop_front();
                    deliver(sa, p);
                }
            }
            fuzz_step(loop(), 250);
        }
        FUZZ_CHECK(b.got.size() == sent);
        for (uint32_t i = 0; i < b.got.size(); i++) {
            uint32_t n;
            std::memcpy(&n, b.got[i].data(), 4);
            FUZZ_CHECK(n == i);
        }
    }
    sa->close();
    sb->close();
    return 0;
}
