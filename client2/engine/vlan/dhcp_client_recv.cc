// Frames from the bridged LAN: the DHCP server's replies and the ARP
// replies that reveal another owner of an address being probed. Anything
// that does not fit a lease's exchange is dropped and leaves it untouched;
// anybody on the LAN can send such frames, so the lines about them go
// through the engine's drop log.

#include "client2/engine/vlan/dhcp_client.h"

#include "client2/engine/transport/drop_log.h"
#include "client2/shared/shared_config.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/mac.h"
#include "netlib2/netbuf.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <cstring>

namespace {

enum : uint32_t {
    DHCPOFFER = 2,
    DHCPACK = 5,
    DHCPNAK = 6,
};

constexpr uint16_t eth_arp = NETHDR_eth2 | NETHDR_arp;
constexpr uint16_t eth_udp4 = NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp;

// An option's value when its length is acceptable, else null: a bad option
// counts as absent. The parser has checked that the option lies inside the
// message and the lengths of 1, 6, 44, 51, 53 and 54.
const uint8_t* opt(const dhcp_msg& m, uint8_t code)
{
    const uint8_t* o = m.options[code];
    if (!o)
        return nullptr;
    uint8_t len = o[1];
    switch (code) {
    case 3: // routers
        if (len < 4 || len % 4)
            return nullptr;
        break;
    case 58: // T1
    case 59: // T2
        if (len != 4)
            return nullptr;
        break;
    case 46: // NetBIOS node type
        if (len < 1)
            return nullptr;
        break;
    default:
        break;
    }
    return o + 2;
}

uint8_t opt_len(const dhcp_msg& m, uint8_t code) { return m.options[code] ? m.options[code][1] : 0; }

std::vector<uint32_t> opt_addrs(const dhcp_msg& m, uint8_t code)
{
    std::vector<uint32_t> r;
    if (const uint8_t* v = opt(m, code))
        for (uint8_t k = 0; k + 4 <= opt_len(m, code); k += 4)
            r.push_back(wire_get32(v + k));
    return r;
}

std::string opt_text(const dhcp_msg& m, uint8_t code)
{
    const uint8_t* v = opt(m, code);
    return v ? std::string(reinterpret_cast<const char*>(v), opt_len(m, code)) : std::string();
}

uint32_t yiaddr(const dhcp_msg& m) { return wire_get32(m.bootp + 16); }
uint32_t giaddr(const dhcp_msg& m) { return wire_get32(m.bootp + 24); }

// The checks every listed reply makes: its chaddr is the lease's and the
// options the step needs are there.
bool fits(const dhcp_info& i, const dhcp_msg& m, std::initializer_list<uint8_t> needed, drop_log& drops,
          uint32_t now)
{
    if (memcmp(m.bootp + 28, i.mac.data(), 6) != 0) {
        drops.log(drop_reason::dhcp_reply, now, "vpn: dhcp, %s for another chaddr dropped - [%s]\n",
                  dhcp_msg_name(m.type), ip_pool_log_text(i.client_id).c_str());
        return false;
    }
    for (uint8_t code : needed)
        if (!opt(m, code)) {
            drops.log(drop_reason::dhcp_reply, now, "vpn: dhcp, %s without option %u dropped - [%s]\n",
                      dhcp_msg_name(m.type), code, ip_pool_log_text(i.client_id).c_str());
            return false;
        }
    return true;
}

} // namespace

void dhcp_client::on_frame(const nethdr& h)
{
    if (h.mask == eth_arp)
        on_arp(h);
    else if (h.mask == eth_udp4 && wire_get16(h.l4) == 67 && wire_get16(h.l4 + 2) == 68)
        on_reply(h);
}

void dhcp_client::on_reply(const nethdr& h)
{
    dhcp_msg m;
    if (uint16_t st = netlib_parse_dhcp(&h, &m)) {
        drops_.log(drop_reason::dhcp_reply, loop_.now_ms(), "vpn: <- dhcp, ?? %d, %d, %d, (%x)\n",
                   m.bootp && m.size ? m.bootp[0] : 0, int(m.type), int(netbuf_len(&h.data)), st);
        return;
    }
    if (m.bootp[0] != 2) {
        drops_.log(drop_reason::dhcp_reply, loop_.now_ms(), "vpn: <- dhcp, op %d from the server port dropped\n",
                   m.bootp[0]);
        return;
    }
    auto it = by_xid.find(wire_get32(m.bootp + 4));
    if (it == by_xid.end())
        return;
    dhcp_info& i = *it->second;
    switch (i.state) {
    case DHCP_selecting:
        if (m.type == DHCPOFFER)
            on_offer(i, m);
        break;
    case DHCP_requesting:
    case DHCP_rebooting:
    case DHCP_renewing:
    case DHCP_rebinding:
        if (m.type == DHCPACK)
            on_ack(i, m);
        else if (m.type == DHCPNAK && fits(i, m, {54}, drops_, loop_.now_ms()))
            on_nak(i);
        break;
    default:
        break;
    }
}

void dhcp_client::on_offer(dhcp_info& i, const dhcp_msg& m)
{
    if (!fits(i, m, {51, 54, 1}, drops_, loop_.now_ms()))
        return;
    i.addr = yiaddr(m);
    i.mask = wire_get32(opt(m, 1));
    i.server = wire_get32(opt(m, 54));
    i.relay = giaddr(m);
    if (opt(m, 15))
        i.domain = opt_text(m, 15);
    if (cfg_.dhcp_log)
        log_printf("vpn: dhcp, <- OFFER %s/%s, from: %s, via: %s - [%s]\n", ip4_to_text(i.addr).c_str(),
                   ip4_to_text(i.mask).c_str(), ip4_to_text(i.server).c_str(), ip4_to_text(i.relay).c_str(),
                   ip_pool_log_text(i.client_id).c_str());
    // Later OFFERs of this exchange find the lease requesting and are dropped.
    set_state(i, DHCP_requesting);
    send_request(i);
    i.rto = cfg_.dhcp_retran_min;
    arm_retransmit(i);
}

void dhcp_client::on_ack(dhcp_info& i, const dhcp_msg& m)
{
    if (!fits(i, m, {51, 54, 1}, drops_, loop_.now_ms()))
        return;
    bool extend = i.state == DHCP_renewing || i.state == DHCP_rebinding;
    uint32_t lease = wire_get32(opt(m, 51));
    uint32_t mask = wire_get32(opt(m, 1));
    // An ACK of another address or mask than the one asked for, or of no
    // lease time, is the server's fault: declined.
    if (i.addr != yiaddr(m) || (extend && i.mask != mask) || lease == 0) {
        drops_.log(drop_reason::dhcp_reply, loop_.now_ms(),
                   "vpn: dhcp, ACK of %s/%s for %u s does not fit %s/%s, declined - [%s]\n",
                   ip4_to_text(yiaddr(m)).c_str(), ip4_to_text(mask).c_str(), lease, ip4_to_text(i.addr).c_str(),
                   ip4_to_text(i.mask).c_str(), ip_pool_log_text(i.client_id).c_str());
        decline(i);
        return;
    }
    i.server = wire_get32(opt(m, 54));
    i.relay = giaddr(m);
    i.mask = mask;
    const uint8_t* t1 = opt(m, 58);
    const uint8_t* t2 = opt(m, 59);
    uint32_t t1_got = t1 ? wire_get32(t1) : 0;
    uint32_t t2_got = t2 ? wire_get32(t2) : 0;
    const uint8_t* router = opt(m, 3);
    i.router = router ? wire_get32(router) : 0;
    if (cfg_.dhcp_log)
        log_printf("vpn: dhcp, <- ACK %s/%s, (%u, %u, %u) from: %s, via: %s - [%s]\n", ip4_to_text(i.addr).c_str(),
                   ip4_to_text(i.mask).c_str(), lease, t2_got, t1_got, ip4_to_text(i.server).c_str(),
                   ip4_to_text(i.relay).c_str(), ip_pool_log_text(i.client_id).c_str());

    if (lease == dhcp_infinite) {
        i.lease = i.t1 = i.t2 = dhcp_never;
    } else {
        // T1 and T2 as RFC 2131 suggests them when the server gave none.
        i.lease = lease;
        i.t1 = t1_got ? t1_got : int64_t(lease * 0.5);
        i.t2 = t2_got ? t2_got : int64_t(lease * 0.875);
        if (!(i.t1 < i.t2 && i.t2 < i.lease))
            log_printf("vpn: dhcp, T1 %lld, T2 %lld and lease %lld out of order - [%s]\n", (long long)i.t1,
                       (long long)i.t2, (long long)i.lease, ip_pool_log_text(i.client_id).c_str());
        i.lease += i.base;
        i.t1 += i.base;
        i.t2 += i.base;
    }
    i.dns = opt_addrs(m, 6);
    i.domain = opt_text(m, 15);
    const uint8_t* node = opt(m, 46);
    i.nbt_node = node ? node[0] : 0;
    i.nbt_servers = opt_addrs(m, 44);

    unregister_xid(i);
    if (extend) {
        set_state(i, DHCP_bound);
        arm(i, i.t1 == dhcp_never ? 3600 * 1000 : (i.t1 - now()) * 1000);
        _cb->on_ip_ready(i.client_id, dhcp_make_ip_info(i));
        return;
    }
    // A new address: ask the LAN whether someone has it before taking it.
    i.rto = 0;
    send_probe(i);
    i.probes = 1;
    by_addr[i.addr] = &i;
    arm(i, cfg_.dhcp_probe);
}

void dhcp_client::on_nak(dhcp_info& i)
{
    if (cfg_.dhcp_log)
        log_printf("vpn: dhcp, <- NAK, restart request - [%s]\n", ip_pool_log_text(i.client_id).c_str());
    unregister_xid(i);
    unprobe(i);
    i.probes = 0;
    go_init(i, cfg_.dhcp_nak);
}

void dhcp_client::decline(dhcp_info& i)
{
    unregister_xid(i);
    unprobe(i);
    i.probes = 0;
    send_decline(i);
    go_init(i, cfg_.dhcp_decline);
}

void dhcp_client::on_arp(const nethdr& h)
{
    if (h.l3_end - h.l3 < ptrdiff_t(arp_packet_len))
        return;
    arp_packet a;
    arp_read(h.l3, &a);
    if (!arp_is_ip4_ether(a) || a.op != ARP_reply || a.tpa != 0)
        return;
    auto it = by_addr.find(a.spa);
    if (it == by_addr.end())
        return;
    dhcp_info& i = *it->second;
    if (memcmp(a.tha, i.mac.data(), 6) != 0)
        return;
    log_printf("vpn: dhcp, <- arp %s is-at %s ip conflict, local is %s!\n", ip4_to_text(a.spa).c_str(),
               mac_to_text(a.sha).c_str(), ip4_to_text(i.addr).c_str());
    decline(i);
}
