// Gateway address assignment: a member of a gateway network asks its
// gateway for an address on the gateway's LAN, the gateway asks its
// domain's address source and answers with what the source reports.
//
// RDDP_dhcp (type 5, in reliable datagrams; big-endian; a text is a varint
// length and its bytes, a list a varint count and its elements):
//   request  u8 5, u8 1, u32 the address the member asks for (its
//            domain's address, 0 at first), text the member's host name
//   reply    u8 5, u8 2, u32 the gateway's LAN address, u32 the member's
//            address, u32 its mask, then options (a tag byte and its
//            value) to the end: 17 router u32, 18 DNS domain text,
//            19 DNS servers list, 21 NetBIOS node type u8, 20 NetBIOS
//            name servers list, 22 routed subnets list of (u32, u32).

#include "client2/engine/vlan/vlan_gw_dhcp.h"

#include "client2/engine/vlan/vlan.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/exchange_observer.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/random.h"
#include "netlib2/mac.h"
#include "platform/host_name.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

enum : uint8_t {
    dhcp_op_request = 1,
    dhcp_op_reply = 2,
};

enum : uint8_t {
    opt_router = 17,
    opt_domain = 18,
    opt_dns = 19,
    opt_nbt_servers = 20,
    opt_nbt_node = 21,
    opt_subnets = 22,
};

// Longer host names are cut: they end up in log lines and in the DHCP
// answers of the LAN, whose option holds 255 bytes.
constexpr size_t host_name_max = 255;

// A DNS domain fit for the member's resolver: at most 253 bytes of labels
// of letters, digits and '-', each 1 to 63 bytes, joined by dots.
bool valid_dns_name(const std::string& s)
{
    if (s.empty() || s.size() > 253)
        return false;
    size_t label = 0;
    for (char c : s) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-') || ++label > 63)
            return false;
    }
    return label > 0;
}

// What a reply carries, read whole before anything of it is applied.
struct dhcp_reply {
    uint32_t gw_addr = 0;
    uint32_t addr = 0;
    uint32_t mask = 0;
    uint32_t router = 0;
    std::string domain;
    std::vector<uint32_t> dns;
    uint8_t nbt_node = 0;
    std::vector<uint32_t> nbt_servers;
    std::vector<std::pair<uint32_t, uint32_t>> subnets;
};

void read_reply(parser& r, dhcp_reply& out)
{
    out.gw_addr = msg_get_u32(r);
    out.addr = msg_get_u32(r);
    out.mask = msg_get_u32(r);
    log_printf("vpn: -> RDDP_dhcp (reply, %s/%s) from %s\n", ip4_to_text(out.addr).c_str(),
               ip4_to_text(out.mask).c_str(), ip4_to_text(out.gw_addr).c_str());
    while (!r.at_end()) {
        const uint8_t tag = msg_get_u8(r);
        switch (tag) {
        case opt_router:
            out.router = msg_get_u32(r);
            log_printf("vpn:   router: %s\n", ip4_to_text(out.router).c_str());
            break;
        case opt_domain:
            out.domain = msg_get_string(r);
            log_printf("vpn:   domain: %s\n", ip_pool_log_text(out.domain).c_str());
            if (!valid_dns_name(out.domain)) {
                log_printf("vpn:   domain dropped, not a DNS name\n");
                out.domain.clear();
            }
            break;
        case opt_dns:
            msg_read_u32_list(r, out.dns);
            if (!out.dns.empty())
                log_printf("vpn:   dns: %s, ...\n", ip4_to_text(out.dns.front()).c_str());
            break;
        case opt_nbt_servers:
            msg_read_u32_list(r, out.nbt_servers);
            if (!out.nbt_servers.empty())
                log_printf("vpn:   nbt name server: %s, ...\n", ip4_to_text(out.nbt_servers.front()).c_str());
            break;
        case opt_nbt_node:
            out.nbt_node = msg_get_u8(r);
            log_printf("vpn:   nbt node: %d\n", out.nbt_node);
            break;
        case opt_subnets:
            msg_read_u32_pair_list(r, out.subnets);
            log_printf("vpn:   %d subnets\n", static_cast<int>(out.subnets.size()));
            break;
        default:
            // A later version's option: what came before it stands.
            log_printf("vpn:   unkown opt %d\n", tag);
            return;
        }
    }
}

vpn_domain* domain_of(peer* p) { return p->vpn ? p->vpn->domain : nullptr; }

} // namespace

void vlan_gw_dhcp::send_rddp_dhcp_request(peer* p)
{
    if (ctx_->watch)
        ctx_->watch->on_dhcp_request(*p);
    vpn_domain* d = domain_of(p);
    if (!d || !d->cfg.roaming || d->cfg.gateway || !(p->bits & PBIT_current))
        return;
    std::string host = os_host_name();
    if (host.size() > host_name_max)
        host.resize(host_name_max);
    bytes m;
    msg_put_u8(m, RDDP_dhcp);
    msg_put_u8(m, dhcp_op_request);
    msg_put_u32(m, d->cfg.ip4);
    msg_put_string(m, host);
    log_printf("vpn: <- RDDP_dhcp (request, %s) to [%s]\n", ip4_to_text(d->cfg.ip4).c_str(), p->id.c_str());
    // Acknowledged, never through the servers: without a link the next
    // tunnel asks again.
    ctx_->tun.p2p_send(p->id, m, 1, 0);
    d->req_pending = true;
}

void vlan_gw_dhcp::on_rddp_dhcp(peer* p, parser& r)
{
    if (ctx_->watch)
        ctx_->watch->on_dhcp_packet(*p);
    // What a peer sends is checked, never asserted: any peer may send this
    // packet, in any domain.
    vpn_domain* d = domain_of(p);
    drop_log& drops = v_.drops_;
    const uint32_t now = ctx_->loop.now_ms();
    if (!d || !d->cfg.roaming) {
        drops.log(drop_reason::rddp_dhcp, now, "vpn: -> RDDP_dhcp from [%s] outside a gateway network, dropped\n",
                  p->id.c_str());
        return;
    }
    const uint8_t op = msg_get_u8(r);
    if (op == dhcp_op_request) {
        if (!d->cfg.gateway) {
            drops.log(drop_reason::rddp_dhcp, now, "vpn: -> RDDP_dhcp request from [%s] to a member, dropped\n",
                      p->id.c_str());
            return;
        }
        // A member that asks again before it acknowledged the answer gets
        // it by the reliable datagrams' retransmission, not a new one: a
        // member that never acknowledges must not have the gateway queue
        // answers without end.
        const tunnel& t = p->tun;
        if (t.dhcp_reply && t.rddp && t.rddp->unacknowledged(t.dhcp_reply)) {
            drops.log(drop_reason::rddp_dhcp, now,
                      "vpn: -> RDDP_dhcp request from [%s] while its answer is unacknowledged, dropped\n",
                      p->id.c_str());
            return;
        }
        vpn_peer_cfg c = p->vpn->cfg;
        c.req_ip4 = msg_get_u32(r);
        c.name = msg_get_string(r);
        if (c.name.size() > host_name_max)
            c.name.resize(host_name_max);
        log_printf("vpn: -> RDDP_dhcp (request, %s) from [%s]\n", ip4_to_text(c.req_ip4).c_str(), p->id.c_str());
        ctx_->tun.dhcp_asked(*p);
        setup_gw_vpn_peer(p, c);
        renew_peer_ip(p);
        return;
    }
    if (op != dhcp_op_reply) {
        log_printf("vpn: -> RDDP_dhcp op %d??\n", op);
        return;
    }
    if (d->cfg.gateway) {
        p->rvpn_valid = 1;
        drops.log(drop_reason::rddp_dhcp, now, "vpn: -> RDDP_dhcp reply from [%s] to the gateway, dropped\n",
                  p->id.c_str());
        return;
    }
    // Read into a copy: a reply cut inside a field throws here and leaves
    // the lease that the member has.
    dhcp_reply got;
    read_reply(r, got);
    p->rvpn_valid = 1;

    // A missing entry starts from the domain's own settings: a default one
    // would turn the domain into an ordinary one at the set-up below.
    vpn_domain_cfg& e = ctx_->cfg.vpn.try_emplace(d->name, d->cfg).first->second;
    vpn_clear_lease(e);
    e.lease_ip4 = got.addr;
    e.lease_mask = got.mask;
    e.lease_router = got.router;
    e.lease_domain = std::move(got.domain);
    e.lease_dns = std::move(got.dns);
    e.lease_nbt_node = got.nbt_node;
    e.lease_nbt_servers = std::move(got.nbt_servers);
    e.subnets = std::move(got.subnets);
    // The address is the domain's own from now on, and the one it asks
    // for after a restart.
    e.ip4 = e.lease_ip4;
    e.mask = e.lease_mask;
    ctx_->cfg.save();
    d->req_pending = false;
    v_.setup_vpn_domain(d, nullptr, false);
    if (!p->vpn || p->vpn->domain != d)
        return;
    vpn_peer_cfg c = p->vpn->cfg;
    c.ip4 = got.gw_addr;
    setup_gw_vpn_peer(p, c);
    ctx_->clients.ipc_set_peer(p);
}

void vlan_gw_dhcp::setup_gw_vpn_peer(peer* p, const vpn_peer_cfg& c)
{
    if (ctx_->watch)
        ctx_->watch->on_gw_peer_setup(*p, c);
    vpn_domain* d = domain_of(p);
    if (!d) {
        log_assert_failed("p->vpn && p->vpn->domain", __FILE__, __LINE__);
        return;
    }
    if (!d->cfg.roaming) {
        log_assert_failed("dom->cfg.roaming", __FILE__, __LINE__);
        return;
    }
    vpn_peer_cfg v = c;
    v.eth_mode = (p->bits & PBIT_current) != 0;
    v.l3_ip4_up = true;
    std::copy(VPN_roam_oui.begin(), VPN_roam_oui.end(), v.mac.begin());
    if (p->assigned_ip4 == 0) {
        random_bytes(v.mac.data() + 3, 3);
    } else {
        for (int i = 0; i < 3; i++)
            v.mac[3 + i] = static_cast<uint8_t>(p->assigned_ip4 >> (16 - 8 * i));
    }
    // A member sees the gateway's LAN where the translation placed it.
    if (!d->cfg.gateway && (v.ip4 & d->nat_header.mask) == d->nat_header.net)
        v.ip4 = d->nat_header.base | (v.ip4 & ~d->nat_header.mask);
    log_printf("dbg: setup_gw_vpn_peer, vip4_addr: %s, vpc.ip4: %s\n", ip4_to_text(p->vip4_addr).c_str(),
               ip4_to_text(v.ip4).c_str());
    if (p->vip4_addr != v.ip4)
        ctx_->ros.mark_changed(*p);
    p->vip4_addr = v.ip4;
    d->set_peer_cfg(p->vpn, v);
    v_.refresh_all_domain_peers();
}

void vlan_gw_dhcp::renew_peer_ip(peer* p)
{
    // The gateway hands out nothing before the member asked.
    if (p->tun.need_dhcp)
        return;
    vpn_domain* d = domain_of(p);
    if (!d) {
        log_assert_failed("p->vpn && p->vpn->domain", __FILE__, __LINE__);
        return;
    }
    if (d->state != VPN_up) {
        log_printf("vpn: delay renewing ip for %s\n", p->id.c_str());
        return;
    }
    if (!d->ipmgr()) {
        log_assert_failed("dom->ipmgr()", __FILE__, __LINE__);
        return;
    }
    const vpn_peer_cfg& c = p->vpn->cfg;
    ASSERT(c.mac != mac_addr{});
    const uint32_t want = c.ip4 ? c.ip4 : c.req_ip4;
    log_printf("vpn: renew ip %s for %s at %s on %s\n", ip4_to_text(want).c_str(), p->id.c_str(),
               mac_to_text(c.mac.data()).c_str(), ip_pool_log_text(c.name).c_str());
    d->ipmgr()->renew(p->id, want, c.mac, c.name);
}

void vlan_gw_dhcp::renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids)
{
    if (ctx_->watch)
        ctx_->watch->on_domain_ips_renewed(*d, peer_ids);
    if (d->state != VPN_up)
        return;
    v_.walk_domain_peers(d, [this, peer_ids](peer* p) {
        if (peer_ids && !peer_ids->count(p->id))
            return;
        for (const auto& l : p->tun.links)
            if (l->state == 0) {
                renew_peer_ip(p);
                return;
            }
    });
}

void vlan_gw_dhcp::release_ip(peer* p)
{
    if (ctx_->watch)
        ctx_->watch->on_ip_released(*p);
    vpn_domain* d = domain_of(p);
    if (!d || !d->cfg.roaming)
        return;
    log_printf("dbg: release_ip [%s] domain in %s\n", p->id.c_str(), vpn_state_name(d->state));
    if (d->state <= VPN_disabled)
        return;
    vpn_peer_cfg c;
    if (d->cfg.gateway) {
        if (ip_pool* pool = d->ipmgr()) {
            log_printf("vpn: release ip for %s\n", p->id.c_str());
            pool->release(p->id);
        }
        c = p->vpn->cfg;
        c.ip4 = 0;
        c.req_ip4 = 0;
        c.name.clear();
    } else {
        auto ct = ctx_->cfg.vpn.find(d->name);
        if (ct != ctx_->cfg.vpn.end())
            vpn_clear_lease(ct->second);
        // No answer comes over a lost tunnel: the next one asks again.
        d->req_pending = false;
        v_.setup_vpn_domain(d, nullptr, false);
        if (!p->vpn || p->vpn->domain != d)
            return;
        c = p->vpn->cfg;
        c.ip4 = 0;
    }
    setup_gw_vpn_peer(p, c);
    ctx_->clients.ipc_set_peer(p);
}

void vlan_gw_dhcp::send_rddp_dhcp_reply(peer* p, const ip_info& info)
{
    // A mobile client has no tunnel to take it: its answer is message 70.
    if (!p->current_format())
        return;
    vpn_domain* d = domain_of(p);
    if (!d || !d->cfg.roaming || !d->cfg.gateway) {
        log_assert_failed("dom->cfg.roaming && dom->cfg.gateway", __FILE__, __LINE__);
        return;
    }
    p->rvpn_valid = 1;
    bytes m;
    msg_put_u8(m, RDDP_dhcp);
    msg_put_u8(m, dhcp_op_reply);
    msg_put_u32(m, d->addr);
    msg_put_u32(m, info.addr);
    msg_put_u32(m, info.mask);
    if (info.router) {
        msg_put_u8(m, opt_router);
        msg_put_u32(m, info.router);
    }
    if (!info.domain.empty()) {
        msg_put_u8(m, opt_domain);
        msg_put_string(m, info.domain);
    }
    if (!info.dns.empty()) {
        msg_put_u8(m, opt_dns);
        msg_write_u32_list(m, info.dns);
    }
    if (info.nbt_node) {
        msg_put_u8(m, opt_nbt_node);
        msg_put_u8(m, info.nbt_node);
    }
    if (!info.nbt_servers.empty()) {
        msg_put_u8(m, opt_nbt_servers);
        msg_write_u32_list(m, info.nbt_servers);
    }
    if (!d->cfg.subnets.empty()) {
        msg_put_u8(m, opt_subnets);
        msg_write_u32_pair_list(m, d->cfg.subnets);
    }
    log_printf("vpn: <- RDDP_dhcp (reply, %s/%s) to [%s]\n", ip4_to_text(info.addr).c_str(),
               ip4_to_text(info.mask).c_str(), p->id.c_str());
    // A reply that the reliable datagrams refuse is dropped there, logged;
    // the member asks again.
    if (ctx_->tun.p2p_send(p->id, m, 1, 0))
        ctx_->tun.dhcp_answered(*p);
}

void vlan_gw_dhcp::queue_mobile_ip_request(const std::string& client_id)
{
    std::erase(mobile_ip_requests_, client_id);
    mobile_ip_requests_.push_back(client_id);
}

void vlan_gw_dhcp::request_mobile_ip(peer* p)
{
    queue_mobile_ip_request(p->id);
    ip_pool* pool = p->vpn->domain->ipmgr();
    if (!pool) {
        log_printf("ses: no ip manager\n");
        return;
    }
    const vpn_peer_cfg& c = p->vpn->cfg;
    pool->renew(p->id, c.ip4, c.mac, c.name);
}

void vlan_gw_dhcp::on_ip_ready(const std::string& client_id, const ip_info& info)
{
    log_printf("vpn: on_ip_ready [%s] %s/%s\n", client_id.c_str(), ip4_to_text(info.addr).c_str(),
               ip4_to_text(info.mask).c_str());
    peer* found = ctx_->ros.find_peer(client_id);
    if (!found || !found->vpn) {
        log_assert_failed("p && p->vpn", __FILE__, __LINE__);
        return;
    }
    ref_ptr<peer> p(found);
    vpn_domain* d = p->vpn->domain;
    std::vector<std::string>& mobile = mobile_ip_requests_;
    vpn_peer_cfg c = p->vpn->cfg;
    c.ip4 = info.addr;
    if (std::find(mobile.begin(), mobile.end(), client_id) == mobile.end()) {
        send_rddp_dhcp_reply(p.get(), info);
        setup_gw_vpn_peer(p.get(), c);
        ctx_->clients.ipc_set_peer(p.get());
        return;
    }
    setup_gw_vpn_peer(p.get(), c);
    ctx_->clients.ipc_set_peer(p.get());
    std::erase(mobile, client_id);
    uint32_t number = 0;
    if (!client_number(client_id, number)) {
        log_printf("vpn: mobile client [%s] has no number, not answered\n", client_id.c_str());
        return;
    }
    const uint32_t values[6] = {number,
                                info.addr,
                                info.dns.size() > 0 ? info.dns[0] : 0,
                                info.dns.size() > 1 ? info.dns[1] : 0,
                                d ? d->addr : 0,
                                info.mask};
    ctx_->tun.send_mobile_vpn_ip(values, info.domain);
}

void vlan_gw_dhcp::on_ip_error(const std::string& client_id)
{
    log_printf("vpn: on_ip_error [%s]\n", client_id.c_str());
    peer* found = ctx_->ros.find_peer(client_id);
    if (!found || !found->vpn) {
        log_assert_failed("p && p->vpn", __FILE__, __LINE__);
        return;
    }
    ref_ptr<peer> p(found);
    send_rddp_dhcp_reply(p.get(), ip_info{});
    vpn_peer_cfg c = p->vpn->cfg;
    c.ip4 = 0;
    setup_gw_vpn_peer(p.get(), c);
    ctx_->clients.ipc_set_peer(p.get());
}
