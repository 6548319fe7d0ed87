#include "client2/engine/vlan/vpn_nat_payload.h"

#include "client2/engine/vlan/vpn_domain.h"
#include "common/log.h"
#include "netlib2/checksum.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/dns_msg.h"
#include "netlib2/icmp4_msg.h"
#include "netlib2/nbtdg_msg.h"
#include "netlib2/netbuf.h"

#include <cstring>
#include <vector>

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

int left(const nethdr& h) { return static_cast<int>(netbuf_len(&h.data)); }

// The UDP checksum field and the header its sum starts at.
uint8_t* udp_check(const nethdr& h) { return h.l4 + 6; }

// Maps `count` addresses lying one after the other at `at`, `stride` bytes
// apart, and fixes the checksum once over the whole range.
void map_run(const nat_packet& p, const nat_mapping& m, uint8_t* at, int count, int stride, uint8_t* check,
             const uint8_t* region, bool udp)
{
    bool changed = false;
    for (int i = 0; i < count; ++i)
        changed |= m.apply(at + i * stride);
    if (changed)
        nat_fix_sum(p, check, region, at, (count - 1) * stride + 4, udp);
}

// The A records of the three record sections.
void map_dns_records(const nat_packet& p, const nat_mapping& m, const dns_msg& msg)
{
    for (const std::vector<dns_record>* list : {&msg.answers, &msg.authority, &msg.additional})
        for (const dns_record& r : *list) {
            const uint16_t type = get16(r.fixed);
            const uint16_t cls = get16(r.fixed + 2);
            // Class NONE may carry no data and other classes any length: only
            // a record that holds a whole address is touched.
            if (type != 1 || ((cls & 0x7FFF) != 1 && cls != 254) || r.rdata_end - r.rdata != 4)
                continue;
            map_run(p, m, r.rdata, 1, 4, udp_check(p.h), p.h.l4, true);
        }
}

} // namespace

bool nat_mapping::apply(uint8_t* a) const
{
    uint8_t before[4];
    memcpy(before, a, 4);
    switch (kind) {
    case alias: {
        const uint32_t v = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
        if (v != d->alias_pair.first)
            return false;
        const uint32_t n = d->alias_pair.second;
        a[0] = uint8_t(n >> 24);
        a[1] = uint8_t(n >> 16);
        a[2] = uint8_t(n >> 8);
        a[3] = uint8_t(n);
        break;
    }
    case map:
        d->nat_map_addr(a);
        break;
    case unmap:
        d->nat_unmap_addr(a);
        break;
    }
    return memcmp(before, a, 4) != 0;
}

void nat_fix_sum(const nat_packet& p, uint8_t* check, const uint8_t* region, const uint8_t* start, int len, bool udp)
{
    if (udp && check[0] == 0 && check[1] == 0)
        return;
    netlib_fix_checksums(check, p.copy, p.raw, p.size, region, start, len);
    // Zero says "no checksum" in UDP; the same sum is sent as all ones.
    if (udp && check[0] == 0 && check[1] == 0)
        check[0] = check[1] = 0xFF;
}

nat_payload nat_payload_of(const nethdr& h)
{
    const uint16_t trans = h.mask & NETHDR_trans_bits;
    if (trans == NETHDR_icmp)
        return nat_payload::icmp;
    // The payload of a datagram that goes on in later fragments cannot be
    // parsed whole.
    if (trans != NETHDR_udp || (h.mask & NETHDR_first_frag))
        return nat_payload::none;
    const uint16_t sport = get16(h.l4);
    const uint16_t dport = get16(h.l4 + 2);
    if ((sport == 68 && dport == 67) || (sport == 67 && dport == 68))
        return nat_payload::dhcp;
    if (sport == 53 || dport == 53)
        return nat_payload::dns;
    if (sport == 137 && dport == 137)
        return nat_payload::nbtns;
    if (sport == 138 && dport == 138)
        return nat_payload::nbtdg;
    return nat_payload::none;
}

void nat_rewrite_icmp(const nat_packet& p, const nat_mapping& m)
{
    icmp4_msg msg;
    if (uint16_t st = netlib_parse_icmp4(&p.h, &msg)) {
        log_printf("vpn: <- icmp, ?? [%d, %d] %d (%x)\n", p.h.l4[0], p.h.l4[1], left(p.h), st);
        return;
    }
    uint8_t* check = p.h.l4 + 2;
    switch (msg.icmp[0]) {
    case 5: // redirect: the gateway it names, then the quoted header
        map_run(p, m, msg.info, 1, 4, check, p.h.l4, false);
        [[fallthrough]];
    case 3:  // destination unreachable
    case 4:  // source quench
    case 11: // time exceeded
    case 12: // parameter problem
        map_run(p, m, msg.inner + 12, 2, 4, check, p.h.l4, false);
        break;
    default:
        break;
    }
}

void nat_rewrite_dhcp(const nat_packet& p, const nat_mapping& m)
{
    dhcp_msg msg;
    if (uint16_t st = netlib_parse_dhcp(&p.h, &msg)) {
        const int op = left(p.h) > 0 ? p.h.data.p[0] : 0;
        log_printf("vpn: <- dhcp, ?? [%d, %d] %d (%x)\n", op, msg.type, left(p.h), st);
        return;
    }
    uint8_t* check = udp_check(p.h);
    // ciaddr, yiaddr, siaddr and giaddr
    map_run(p, m, msg.bootp + 12, 4, 4, check, p.h.l4, true);
    // DNS and NetBIOS name servers; the requested address; the server id.
    for (int code : {6, 44, 50, 54})
        if (uint8_t* o = msg.options[code]; o && o[1] >= 4)
            map_run(p, m, o + 2, o[1] / 4, 4, check, p.h.l4, true);
}

void nat_rewrite_dns(const nat_packet& p, const nat_mapping& m, dns_msg& msg)
{
    const int opcode = left(p.h) >= 3 ? (p.h.data.p[2] >> 3) & 0x0F : 0;
    if (left(p.h) >= 3 && opcode != 0 && opcode != 5) {
        log_printf("vpn: <- dns, query type %d\n", opcode);
        return;
    }
    if (uint16_t st = netlib_parse_dns(&p.h, &msg)) {
        const int response = left(p.h) >= 3 ? p.h.data.p[2] >> 7 : 0;
        log_printf("vpn: <- dns, ?? [%d, %d] %d (%x)\n", response, opcode, left(p.h), st);
        return;
    }
    map_dns_records(p, m, msg);
}

void nat_rewrite_nbtns(const nat_packet& p, const nat_mapping& m, dns_msg& msg)
{
    if (uint16_t st = netlib_parse_nbtns(&p.h, &msg)) {
        const int response = left(p.h) >= 3 ? p.h.data.p[2] >> 7 : 0;
        const int opcode = left(p.h) >= 3 ? (p.h.data.p[2] >> 3) & 0x0F : 0;
        log_printf("vpn: nbtns, ?? [%d, %d] %d (%x)\n", response, opcode, left(p.h), st);
        return;
    }
    const int opcode = (msg.header[2] >> 3) & 0x0F;
    uint8_t* check = udp_check(p.h);
    for (const std::vector<dns_record>* list : {&msg.answers, &msg.authority, &msg.additional})
        for (const dns_record& r : *list) {
            if (get16(r.fixed + 2) != 1)
                continue;
            const uint16_t type = get16(r.fixed);
            const int len = static_cast<int>(r.rdata_end - r.rdata);
            if (type == 1 && len == 4)
                map_run(p, m, r.rdata, 1, 4, check, p.h.l4, true);
            // NB: entries of two flag bytes and an address; a wait-for-ack
            // (opcode 7) carries other data under the same type.
            else if (type == 32 && opcode != 7 && len >= 6)
                map_run(p, m, r.rdata + 2, len / 6, 6, check, p.h.l4, true);
        }
}

void nat_rewrite_nbtdg(const nat_packet& p, const nat_mapping& m)
{
    nbtdg_msg msg;
    if (netlib_parse_nbtdg(&p.h, &msg)) {
        log_printf("vpn: nbtdg, ?? %d\n", left(p.h));
        return;
    }
    map_run(p, m, msg.header + 4, 1, 4, udp_check(p.h), p.h.l4, true);
}
