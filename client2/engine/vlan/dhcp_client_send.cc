// The frames a lease sends: its DHCP messages through the domain's IPv4
// path (which fills in the next hop's MAC of a unicast), its ARP probes and
// announcement as whole frames.

#include "client2/engine/vlan/dhcp_client.h"

#include "client2/engine/vlan/arp_cache.h"
#include "client2/shared/shared_config.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/mac.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t broadcast_ip = 0xFFFFFFFF;
constexpr uint8_t broadcast_mac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum : uint8_t {
    DHCPDISCOVER = 1,
    DHCPREQUEST = 3,
    DHCPDECLINE = 4,
    DHCPRELEASE = 7,
};

// Subnet mask, router, DNS servers, domain name, NetBIOS name servers,
// NetBIOS node type and scope.
constexpr uint8_t param_request[] = {1, 3, 6, 15, 44, 46, 47};

// The options of one message, in the order they are added; the texts are
// cut to the 255 bytes that a one-byte option length can say.
class option_list {
public:
    void add(uint8_t code, const void* value, size_t len)
    {
        opts_[n_++] = dhcp_option{code, uint8_t(std::min<size_t>(len, 255)), value};
    }
    void add_addr(uint8_t code, uint32_t host_order)
    {
        uint32_t& v = addrs_[a_++];
        v = htonl(host_order);
        add(code, &v, 4);
    }
    // Empty texts are left out: RFC 2132 gives these options at least a byte.
    void add_text(uint8_t code, const std::string& text)
    {
        if (!text.empty())
            add(code, text.data(), text.size());
    }
    const dhcp_option* end()
    {
        opts_[n_] = dhcp_option{255, 0, nullptr};
        return opts_;
    }

private:
    dhcp_option opts_[10];
    uint32_t addrs_[2];
    int n_ = 0;
    int a_ = 0;
};

struct dhcp_out {
    uint8_t type = 0;
    bool from_addr = false; // from the leased address, which is also ciaddr
    bool unicast = false;   // to the server (through the relay when there is one)
    uint32_t xid = 0;
};

void send_dhcp(net_cb* ncb, const shared_config& cfg, const dhcp_info& i, const dhcp_out& o, option_list& opts)
{
    dhcp_data d;
    if (o.unicast)
        memset(d.dst_mac, 0, 6); // the domain fills it in from its ARP cache
    else
        memcpy(d.dst_mac, broadcast_mac, 6);
    memcpy(d.src_mac, i.mac.data(), 6);
    memcpy(d.chaddr, i.mac.data(), 6);
    d.op = 1;
    d.xid = o.xid;
    if (o.from_addr) {
        d.src_ip = htonl(i.addr);
        d.ciaddr = htonl(i.addr);
    }
    uint32_t next_hop = broadcast_ip;
    if (o.unicast) {
        d.dst_ip = htonl(i.server);
        next_hop = i.relay ? i.relay : i.server;
    } else {
        d.dst_ip = htonl(broadcast_ip);
    }
    d.options = opts.end();

    uint8_t frame[1600];
    size_t len = sizeof frame;
    if (!dhcp_build_frame(&d, frame, &len)) {
        log_printf("vpn: dhcp, %s packet too large ! - [%s]\n", dhcp_msg_name(o.type),
                   ip_pool_log_text(i.client_id).c_str());
        return;
    }
    if (cfg.dhcp_log)
        log_printf("vpn: dhcp, sending %s (%08x) - [%s]\n", dhcp_msg_name(o.type), o.xid,
                   ip_pool_log_text(i.client_id).c_str());
    ncb->net_send_ip4(frame, uint32_t(len), next_hop);
}

} // namespace

void dhcp_client::send_discover(dhcp_info& i)
{
    option_list opts;
    uint8_t type = DHCPDISCOVER;
    opts.add(53, &type, 1);
    opts.add_text(61, i.client_id);
    opts.add_text(12, i.host);
    if (i.addr)
        opts.add_addr(50, i.addr);
    opts.add(55, param_request, sizeof param_request);
    send_dhcp(_ncb, cfg_, i, {type, false, false, i.xid}, opts);
}

void dhcp_client::send_request(dhcp_info& i)
{
    option_list opts;
    uint8_t type = DHCPREQUEST;
    opts.add(53, &type, 1);
    opts.add_text(61, i.client_id);
    bool bound = i.state == DHCP_renewing || i.state == DHCP_rebinding;
    switch (i.state) {
    case DHCP_requesting:
        opts.add_addr(50, i.addr);
        opts.add_addr(54, i.server);
        break;
    case DHCP_rebooting:
        opts.add_addr(50, i.addr);
        break;
    default: // renewing and rebinding: the address is in ciaddr
        break;
    }
    opts.add_text(12, i.host);
    opts.add(55, param_request, sizeof param_request);
    send_dhcp(_ncb, cfg_, i, {type, bound, i.state == DHCP_renewing, i.xid}, opts);
}

void dhcp_client::send_decline(dhcp_info& i)
{
    option_list opts;
    uint8_t type = DHCPDECLINE;
    opts.add(53, &type, 1);
    opts.add_text(61, i.client_id);
    opts.add_addr(50, i.addr);
    opts.add_addr(54, i.server);
    send_dhcp(_ncb, cfg_, i, {type, false, false, take_xid(i, false)}, opts);
}

void dhcp_client::send_release(dhcp_info& i)
{
    option_list opts;
    uint8_t type = DHCPRELEASE;
    opts.add(53, &type, 1);
    opts.add_text(61, i.client_id);
    opts.add_addr(54, i.server);
    send_dhcp(_ncb, cfg_, i, {type, true, true, take_xid(i, false)}, opts);
}

void dhcp_client::send_arp(const dhcp_info& i, uint16_t op, uint32_t spa, uint32_t tpa, bool broadcast_tha)
{
    arp_packet a;
    a.op = op;
    memcpy(a.sha, i.mac.data(), 6);
    a.spa = spa;
    if (broadcast_tha)
        memcpy(a.tha, broadcast_mac, 6);
    a.tpa = tpa;
    // Ethernet's shortest frame: the rest stays zero.
    uint8_t frame[60] = {};
    arp_build_frame(broadcast_mac, i.mac.data(), &a, frame);
    _ncb->net_send_frame(frame, sizeof frame);
}

void dhcp_client::send_probe(const dhcp_info& i)
{
    if (cfg_.dhcp_log)
        log_printf("vpn: -> gratuitous arp: who-has %s tell %s at %s\n", ip4_to_text(i.addr).c_str(),
                   ip4_to_text(0).c_str(), mac_to_text(i.mac.data()).c_str());
    send_arp(i, ARP_request, 0, i.addr, false);
}

void dhcp_client::send_announce(const dhcp_info& i)
{
    if (cfg_.dhcp_log)
        log_printf("vpn: <- announce arp: %s is at %s\n", ip4_to_text(i.addr).c_str(),
                   mac_to_text(i.mac.data()).c_str());
    send_arp(i, ARP_reply, i.addr, broadcast_ip, true);
}
