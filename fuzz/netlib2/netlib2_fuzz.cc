// libFuzzer target for the packet library: the frame parser and every
// message parser on what it finds, with the results checked to lie inside
// the input; an address rewrite with the incremental checksum fix; and the
// DHCP frame builder fed with fuzzed options.
//
// Build: cmake -B build-fuzz -G Ninja -DTARNELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
//        -DCMAKE_C_COMPILER=clang-14 -DTARNELL_TESTS=OFF -DTARNELL_BENCH=OFF -DTARNELL_UI=OFF
// Run:   build-fuzz/fuzz/netlib2/netlib2_fuzz -max_total_time=300

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "netlib2/checksum.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/dns_msg.h"
#include "netlib2/icmp4_msg.h"
#include "netlib2/nbtdg_msg.h"
#include "netlib2/nd_msg.h"
#include "netlib2/nethdr.h"

namespace {

const uint8_t* lo;
const uint8_t* hi;

void inside(const uint8_t* p)
{
    if (p && (p < lo || p > hi))
        abort();
}

void inside(const netbuf& b)
{
    inside(b.p);
    inside(b.e);
    if (b.p > b.e)
        abort();
}

void parse_messages(const nethdr& h)
{
    // Reused records, as their long-lived owners keep them.
    static dns_msg dns;
    static nd_msg nd;
    if (h.l4) {
        icmp4_msg icmp;
        netlib_parse_icmp4(&h, &icmp);
        for (const uint8_t* p : {icmp.info, icmp.info_end, icmp.inner, icmp.inner_end})
            inside(p);
        inside(icmp.payload);
        netlib_parse_icmp6_nd(&h, &nd);
        for (const uint8_t* o : nd.lladdr) {
            inside(o);
            inside(o + 8);
        }
    }
    static dhcp_msg dhcp;
    netlib_parse_dhcp(&h, &dhcp);
    for (const uint8_t* o : dhcp.options)
        inside(o);
    for (auto parse : {netlib_parse_dns, netlib_parse_nbtns}) {
        parse(&h, &dns);
        for (const dns_question& q : dns.questions)
            for (const uint8_t* p : {q.name, q.name_end, q.fixed})
                inside(p);
        for (auto* list : {&dns.answers, &dns.authority, &dns.additional})
            for (const dns_record& r : *list)
                for (const uint8_t* p : {r.name, r.name_end, r.fixed, r.rdata, r.rdata_end})
                    inside(p);
    }
    nbtdg_msg dg;
    netlib_parse_nbtdg(&h, &dg);
    inside(dg.payload);
}

// A NAT-style rewrite of the destination address keeps a valid IPv4 header
// checksum valid without summing the header again.
void rewrite_address(const nethdr& h, uint8_t* buf, size_t size)
{
    if ((h.mask & NETHDR_net_bits) != NETHDR_ip4)
        return;
    size_t hlen = size_t(h.l3_end - h.l3);
    if (netlib_checksum(h.l3, hlen) != 0)
        return;
    std::unique_ptr<uint8_t[]> before(new uint8_t[size]);
    memcpy(before.get(), buf, size);
    for (int i = 16; i < 20; ++i)
        h.l3[i] = uint8_t(~h.l3[i] + i);
    netlib_fix_checksums(h.l3 + 10, before.get(), buf, int(size), h.l3, h.l3 + 16, 4);
    if (netlib_checksum(h.l3, hlen) != 0)
        abort();
}

// Options from the input (code, length, value) in a DHCP frame: whatever
// fits must come back as a UDP frame with valid checksums.
void build_dhcp(const uint8_t* data, size_t size)
{
    dhcp_option opts[64];
    int n = 0;
    while (size >= 2 && n < 63) {
        uint8_t code = data[0] == 255 ? 254 : data[0];
        uint8_t len = uint8_t(data[1] % (size - 1));
        opts[n++] = {code, len, data + 2};
        data += 2 + len;
        size -= 2 + len;
    }
    opts[n] = {255};
    dhcp_data d;
    d.op = size & 1;
    d.options = opts;
    uint8_t buf[1514];
    size_t len = sizeof buf;
    if (!dhcp_build_frame(&d, buf, &len))
        return;
    netbuf b{buf, buf + len};
    nethdr h;
    if (!netlib_parse_frame(&b, &h, 0) || h.mask != (NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp))
        abort();
    if (netlib_checksum(h.l3, 20) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Assertions on bad input are expected; keep the output to findings.
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const uint16_t types[4] = {0, 0x0800, 0x86dd, 0x0806};
    uint16_t type = types[data[0] & 3];
    bool builder = data[0] & 4;
    ++data;
    --size;
    if (builder) {
        build_dhcp(data, size);
        return 0;
    }
    // An exact-size copy: a read one past the end is a finding.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    memcpy(copy.get(), data, size);
    lo = copy.get();
    hi = lo + size;
    netbuf b{copy.get(), copy.get() + size};
    nethdr h;
    if (!netlib_parse_frame(&b, &h, type))
        return 0;
    for (const uint8_t* p : {h.l2, h.l2_end, h.l3, h.l3_end, h.ext, h.upper, h.l4, h.l4_end})
        inside(p);
    inside(h.data);
    inside(h.rest);
    if (h.rest.e != hi)
        abort();
    parse_messages(h);
    rewrite_address(h, copy.get(), size);
    return 0;
}
