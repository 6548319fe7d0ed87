// libFuzzer target for the TAP offloads (tapdev2/tap_offload.h): the input
// is a vnet header (10 bytes: flags, GSO type, header length, segment size,
// checksum start and offset, as the kernel hands them over) and a frame.
// The frame is cut as it was read from the device; the frames cut are then
// joined as the tunnel's segments are on their way to the device, and
// every run joined is cut again.
//
// The invariants: every frame handed out fits its bound; the TCP payloads
// of the frames cut from a large segment, put together, are its payload;
// the payload of a run joined is the payloads of its segments in order; and
// cutting a joined run gives those payloads back.
//
// Build: as netlib2_fuzz (fuzz/netlib2/netlib2_fuzz.cc).
// Run:   build-fuzz/fuzz/tapdev2/tap_offload_fuzz -max_total_time=300

#include "common/log.h"
#include "fuzz/fuzz_check.h"
#include "tapdev2/tap_offload.h"

#include <cstring>
#include <vector>

namespace {

using frame = std::vector<uint8_t>;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Where the TCP payload of an Ethernet frame with an IPv4 or IPv6 TCP
// segment starts and ends; `to_end` takes the frame's end rather than the
// IP length (a large segment's length field is not to be trusted).
bool tcp_payload(const uint8_t* f, size_t len, bool to_end, size_t& begin, size_t& end)
{
    if (len < 14 + 20)
        return false;
    const uint8_t* ip = f + 14;
    size_t ip_hl, ip_end;
    if (get16(f + 12) == 0x0800 && (ip[0] >> 4) == 4 && ip[9] == 6) {
        ip_hl = (ip[0] & 15) * 4u;
        ip_end = 14 + size_t(get16(ip + 2));
    } else if (get16(f + 12) == 0x86DD && len >= 14 + 40 && (ip[0] >> 4) == 6 && ip[6] == 6) {
        ip_hl = 40;
        ip_end = 14 + 40 + size_t(get16(ip + 4));
    } else {
        return false;
    }
    if (ip_hl < 20 || len < 14 + ip_hl + 20)
        return false;
    begin = 14 + ip_hl + (f[14 + ip_hl + 12] >> 4) * 4u;
    end = to_end ? len : ip_end;
    return begin <= end && end <= len;
}

frame payload_of(const frame& f, bool to_end = false)
{
    size_t b = 0, e = 0;
    if (!tcp_payload(f.data(), f.size(), to_end, b, e))
        return {};
    return frame(f.begin() + long(b), f.begin() + long(e));
}

// Cuts `f` with `h` and returns the frames.
std::vector<frame> cut(const tap_vnet_hdr& h, frame f, bool& ok)
{
    std::vector<frame> out;
    static tap_segments seg;
    ok = seg.start(h, f.data(), uint32_t(f.size()));
    if (!ok)
        return out;
    uint8_t* data;
    uint32_t len;
    while (seg.next(data, len)) {
        FUZZ_CHECK(len <= tap_segments::max_frame || h.gso_type == tap_gso_none);
        out.emplace_back(data, data + len);
        FUZZ_CHECK(out.size() <= 65536);
    }
    return out;
}

// The joined run against the payloads of its segments, and cut again.
void check_run(tap_coalescer& c, const std::vector<frame>& members)
{
    tap_vnet_hdr h;
    const uint8_t* data;
    uint32_t len;
    c.frame(h, data, len);
    c.clear();
    FUZZ_CHECK(len <= tap_coalescer::max_frame);
    frame joined(data, data + len);
    frame want;
    for (const frame& m : members) {
        frame p = payload_of(m);
        want.insert(want.end(), p.begin(), p.end());
    }
    FUZZ_CHECK(payload_of(joined) == want);
    bool ok = false;
    std::vector<frame> again = cut(h, joined, ok);
    FUZZ_CHECK(ok);
    frame back;
    for (const frame& f : again) {
        frame p = payload_of(f);
        back.insert(back.end(), p.begin(), p.end());
    }
    FUZZ_CHECK(back == want);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    tap_vnet_hdr h;
    h.flags = data[0];
    h.gso_type = data[1];
    h.hdr_len = get16(data + 2);
    h.gso_size = get16(data + 4);
    h.csum_start = get16(data + 6);
    h.csum_offset = get16(data + 8);
    const frame original(data + 10, data + size);
    bool ok = false;
    const std::vector<frame> frames = cut(h, original, ok);
    if (!ok)
        return 0;
    const uint8_t gso = h.gso_type & ~tap_gso_ecn;
    if (gso == tap_gso_tcp4 || gso == tap_gso_tcp6) {
        frame whole;
        for (const frame& f : frames) {
            frame p = payload_of(f);
            whole.insert(whole.end(), p.begin(), p.end());
        }
        FUZZ_CHECK(whole == payload_of(original, true));
    }

    static tap_coalescer c;
    std::vector<frame> run;
    for (const frame& f : frames) {
        if (f.size() > tap_coalescer::max_frame)
            continue;
        if (!c.empty() && c.join(f.data(), uint32_t(f.size()))) {
            run.push_back(f);
            continue;
        }
        if (!c.empty())
            check_run(c, run);
        run.clear();
        if (c.start(f.data(), uint32_t(f.size())))
            run.push_back(f);
    }
    if (!c.empty())
        check_run(c, run);
    return 0;
}
