// libFuzzer target for the tunnel receive path (client2/engine/transport,
// transport_recv.cc): link packets checked, unprotected and dispatched on a
// keyed tunnel of one engine, made by another engine in the same process.
//
// The first byte picks the mode:
// - even: raw packets. The rest is packets, each a length byte and its
//   bytes, handed to the receiving link as they are. Nothing may crash or
//   read outside the packet.
// - odd: sealed packets. The rest is operations, each one byte: below 0xC0
//   the sender seals a new payload that carries a number of its own; 0xC0
//   to 0xEF hand the receiver a copy of an earlier sealed packet (picked by
//   the next byte), a byte of it flipped when the operation is odd; 0xF0 and
//   up make the sender change to a new SA, as a finished key exchange does,
//   the receiver holding it as its next one. The invariant: a sealed packet
//   is delivered at most once however often it is replayed, and a flipped
//   one never.
//
// Build: cmake -B build-fuzz -G Ninja -DTARNELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
//        -DCMAKE_C_COMPILER=clang-14 -DTARNELL_TESTS=OFF -DTARNELL_BENCH=OFF -DTARNELL_UI=OFF
// Run:   build-fuzz/fuzz/client2/engine/tunnel_recv_fuzz -max_total_time=300

#include "fuzz_side.h"

#include "client2/engine/transport/tun_exchange_wire.h"
#include "client2/engine/transport/tun_payload.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t tid_ab = 0xB1;

struct pair {
    evl loop{fuzz_clock::make()};
    fuzz_side<peer_transport> tx{(loop.init(), loop), "100-000-001"};
    fuzz_side<peer_transport> rx{loop, "100-000-002"};
};


struct sealed {
    std::vector<uint8_t> bytes;
    uint32_t number;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<pair>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    pair& w = fuzz_world<pair>();
    peer* to_rx = w.tx.add_peer("100-000-002");
    peer* from_tx = w.rx.add_peer("100-000-001");
    struct link* out = w.tx.add_link(*to_rx, LINK_T_direct, 0xA1, tid_ab);
    struct link* in = w.rx.add_link(*from_tx, LINK_T_direct, tid_ab, 0xA1);
    w.tx.key(to_rx->tun, 0x1001, 50, 0x2002, 90);
    w.rx.key(from_tx->tun, 0x2002, 90, 0x1001, 50);
    // How often each numbered payload reached the dispatch: the receive
    // path counts a packet into the tunnel's statistics after its last
    // check, just before the dispatch.
    std::map<uint32_t, int> delivered;
    const auto received = [&] { return from_tx->tun.stats.packets_in.total; };

    std::vector<uint8_t> work(peer_transport::tx_head + 64 + peer_transport::protect_overhead + 64);
    if (!(data[0] & 1)) {
        for (size_t at = 1; at < size;) {
            const size_t want = data[at++];
            const size_t n = std::min(want, size - at);
            std::vector<uint8_t> pkt(data + at, data + at + n);
            at += n;
            if (!in->t)
                break;
            w.rx.tun.receiver().on_link_packet(pkt.data(), pkt.size(), in);
        }
    } else {
        std::vector<sealed> made;
        uint32_t next = 1;
        uint16_t spi = 0x1001;
        uint8_t seed = 50;
        for (size_t at = 1; at < size && in->t && out->t; at++) {
            const uint8_t op = data[at];
            if (op < 0xC0) {
                uint8_t payload[5] = {MSG_tun_nop};
                std::memcpy(payload + 1, &next, 4);
                size_t plen = w.tx.tun.sender().protect_payload(payload, sizeof payload, to_rx->tun,
                                                                work.data() + peer_transport::tx_head);
                uint32_t seq = 0;
                size_t len = 0;
                size_t from = w.tx.tun.sender().seal_link_packet(work.data(), peer_transport::tx_head, plen, *out,
                                                                 false, true, seq, len);
                if (len)
                    made.push_back({std::vector<uint8_t>(work.begin() + long(from), work.begin() + long(from + len)),
                                    next});
                next++;
            } else if (op < 0xF0) {
                if (made.empty() || ++at >= size)
                    break;
                sealed& s = made[data[at] % made.size()];
                std::vector<uint8_t> copy = s.bytes;
                const bool flip = op & 1;
                if (flip)
                    copy[(data[at] >> 1) % copy.size()] ^= 0x40;
                const int before = delivered[s.number];
                const uint64_t had = received();
                w.rx.tun.receiver().on_link_packet(copy.data(), copy.size(), in);
                const int after = delivered[s.number] += int(received() - had);
                FUZZ_CHECK(after <= 1);
                FUZZ_CHECK(!flip || after == before || copy == s.bytes);
            } else {
                // The sender changes to a new SA. The receiver has it as its
                // next one until a packet under it arrives, as a responder
                // does, or (0xF8 and up) as its current one with the old kept
                // beside it, as an initiator does; like the exchange, it
                // takes no new SA while it still holds an old or a next one.
                tunnel& r = from_tx->tun;
                if (r.sec_i.o || r.sec_i.n)
                    continue;
                tunnel& t = to_rx->tun;
                spi++;
                seed += 3;
                bytes km = fuzz_keymat(seed);
                size_t pos = 0;
                t.sec_o.o = std::move(t.sec_o.c);
                t.sec_o.c = tun_sa::make(km, pos, 2, spi, SA_level_keyed);
                t.sec_o.c->options = 9;
                pos = 0;
                auto in_sa = tun_sa::make(km, pos, 2, spi, SA_level_keyed);
                pos = 0;
                bytes back = fuzz_keymat(uint8_t(seed + 1));
                auto out_sa = tun_sa::make(back, pos, 2, uint16_t(spi + 0x100), SA_level_keyed);
                in_sa->options = out_sa->options = 9;
                if (op >= 0xF8) {
                    r.sec_i.o = std::move(r.sec_i.c);
                    r.sec_i.c = std::move(in_sa);
                    r.sec_o.o = std::move(r.sec_o.c);
                    r.sec_o.c = std::move(out_sa);
                } else {
                    r.sec_i.n = std::move(in_sa);
                    r.sec_o.n = std::move(out_sa);
                }
            }
        }
        for (const auto& [number, times] : delivered)
            FUZZ_CHECK(times <= 1 && number < next);
    }
    w.tx.clear();
    w.rx.clear();
    return 0;
}
