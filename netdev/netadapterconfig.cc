/*
 * Turns addresses, gateways and servers given as text into rtnetlink changes on one link, with the
 * adapter's registry key as the lasting record. Calls start from the interface index, and those
 * that need the record find the GUID through the adapter list. The interface metric ties them
 * together: static addresses take it as their route priority and gateways add their own metric to
 * it, so changing it means rewriting both. Text is parsed in full before the link is touched.
 */
#include "netdev/netadapterconfig.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/ip4_bytes.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "platform/netlink.h"
#include "platform/registry.h"
#include "platform/resolved.h"

namespace {

// The GUID of the adapter with that interface index.
bool guid_of(uint32_t index, std::string& guid)
{
    std::vector<netdev_rec> recs;
    if (!list_netdev_win32(recs))
        return false;
    for (auto& r : recs) {
        if (r.ifindex == int(index)) {
            guid = r.guid;
            return true;
        }
    }
    log_printf("tap: no adapter with index 0x%x\n", index);
    return false;
}

// Removes the link's default routes, then builds new ones from two parallel lists; priorities must
// hold an entry for each gateway. Empty lists therefore only remove. A failed removal is logged
// without lowering the result, while a failed add makes it false.
bool set_default_routes(uint32_t index, const std::vector<uint32_t>& gateways, const std::vector<uint32_t>& priorities)
{
    std::vector<netlink_route> routes;
    if (int err = netlink_routes(AF_INET, routes)) {
        log_printf("tap: routes of 0x%x: %s\n", index, netlink_error_text(err));
        return false;
    }
    for (auto& r : routes) {
        if (r.dst_len != 0 || r.index != int(index))
            continue;
        // A route that vanished between the listing and this call is as good as removed.
        int err = netlink_route_del(r);
        if (err && !netlink_error_gone(err))
            log_printf("tap: remove default route of 0x%x: %s\n", index, netlink_error_text(err));
    }
    bool ok = true;
    for (size_t i = 0; i < gateways.size(); ++i) {
        netlink_route r;
        r.family = AF_INET;
        r.gateway = ip4_net_order(gateways[i]);
        r.index = int(index);
        r.priority = priorities[i];
        int err = netlink_route_add(r);
        // The same gateway given twice with the same priority makes the same route, so finding it
        // already there counts as success.
        if (err && !netlink_error_exists(err)) {
            log_printf("tap: add default route %s of 0x%x: %s\n", ip4_to_text(gateways[i]).c_str(), index,
                       netlink_error_text(err));
            ok = false;
        }
    }
    return ok;
}

} // namespace

uint32_t netdev_interface_metric(const std::string& guid)
{
    uint32_t metric = 0;
    // A recorded 0 counts as no record, so callers can use the result as a route priority without
    // ever passing 0.
    if (reg_read_dword(netdev_tcpip_key(guid), "InterfaceMetric", metric) && metric)
        return metric;
    return netdev_default_metric;
}

bool netdev_set_dns(uint32_t index, const std::vector<uint32_t>& servers, const std::optional<std::string>& domain)
{
    std::string list;
    for (uint32_t s : servers)
        list += (list.empty() ? "" : ",") + ip4_to_text(s);
    int err = resolved_set_link_dns(int(index), servers);
    // No domain leaves the link's search domain as it is, while an empty string sends an empty
    // list, which takes it away.
    if (err == 0 && domain) {
        std::vector<std::string> domains;
        if (!domain->empty())
            domains.push_back(*domain);
        err = resolved_set_link_domains(int(index), domains);
    }
    if (err == 0) {
        log_printf("tap: dns of 0x%x [%s] domain [%s] given to resolved\n", index, list.c_str(),
                   domain ? domain->c_str() : "");
        return true;
    }
    // ESRCH is the one error not logged as a refusal; after any error the values go into the
    // record below.
    if (err != ESRCH)
        log_printf("tap: resolved refused the dns of 0x%x: %s\n", index, strerror(err));
    // Without resolved there is nobody to hand them to but the record: the
    // host's own resolver configuration is the administrator's.
    std::string guid;
    if (!guid_of(index, guid))
        return false;
    std::string key = netdev_tcpip_key(guid);
    bool ok = reg_set_value(reg_root::local_machine, key, "NameServer", REG_sz, list);
    // The write stands before "&& ok" so that Domain is still attempted when NameServer failed.
    if (domain)
        ok = reg_set_value(reg_root::local_machine, key, "Domain", REG_sz, *domain) && ok;
    log_printf("tap: dns of 0x%x [%s] domain [%s] recorded, no resolved to take them\n", index, list.c_str(),
               domain ? domain->c_str() : "");
    return ok;
}

bool nac_set_dns_servers(uint32_t index, const std::vector<std::string>& servers)
{
    std::vector<uint32_t> addrs;
    for (auto& s : servers) {
        uint32_t a = 0;
        if (!ip4_from_text(s, a)) {
            log_printf("tap: dns server [%s] is no IPv4 address\n", s.c_str());
            return false;
        }
        addrs.push_back(a);
    }
    // Passing no domain, rather than an empty one, keeps the search domain out of this change.
    return netdev_set_dns(index, addrs, std::nullopt);
}

bool nac_enable_dns() { return true; }

bool nac_set_gateways(uint32_t index, const std::vector<std::string>& gateways,
                      const std::optional<std::vector<uint16_t>>& metrics)
{
    if (metrics && metrics->size() != gateways.size()) {
        log_printf("tap: %zu gateways with %zu metrics\n", gateways.size(), metrics->size());
        return false;
    }
    std::string guid;
    if (!guid_of(index, guid))
        return false;
    uint32_t base = netdev_interface_metric(guid);
    std::vector<uint32_t> gws, prios;
    for (size_t i = 0; i < gateways.size(); ++i) {
        uint32_t a = 0;
        if (!ip4_from_text(gateways[i], a)) {
            log_printf("tap: gateway [%s] is no IPv4 address\n", gateways[i].c_str());
            return false;
        }
        gws.push_back(a);
        // With an interface metric of 9000, a gateway metric of 5 gives priority 9005; without
        // metrics the route gets 9000.
        prios.push_back(base + (metrics ? (*metrics)[i] : 0));
    }
    return set_default_routes(index, gws, prios);
}

bool nac_enable_static(uint32_t index, const std::vector<std::string>& addresses, const std::vector<std::string>& masks)
{
    if (!ASSERT(addresses.size() == masks.size()))
        return false;
    std::vector<netlink_addr> wanted;
    for (size_t i = 0; i < addresses.size(); ++i) {
        uint32_t a = 0, m = 0;
        netlink_addr n;
        if (!ip4_from_text(addresses[i], a) || !ip4_from_text(masks[i], m) || !ip4_mask_prefix(m, n.prefix_len)) {
            log_printf("tap: static address [%s/%s] refused\n", addresses[i].c_str(), masks[i].c_str());
            return false;
        }
        n.index = int(index);
        n.family = AF_INET;
        n.local = ip4_net_order(a);
        wanted.push_back(n);
    }
    std::string guid;
    if (!guid_of(index, guid))
        return false;
    uint32_t metric = netdev_interface_metric(guid);
    std::vector<netlink_addr> have;
    if (int err = netlink_addrs(AF_INET, have)) {
        log_printf("tap: addresses of 0x%x: %s\n", index, netlink_error_text(err));
        return false;
    }
    // An address stays only when both its value and its prefix length are wanted, which spares
    // connections that use it. The same address with another prefix length is removed here and
    // added anew below.
    for (auto& h : have) {
        if (h.index != int(index))
            continue;
        bool keep = false;
        for (auto& w : wanted)
            keep = keep || (w.local == h.local && w.prefix_len == h.prefix_len);
        if (keep)
            continue;
        int err = netlink_addr_del(h);
        if (err && !netlink_error_gone(err))
            log_printf("tap: remove %s from 0x%x: %s\n", ip4_to_text(ip4_host_order(h.local)).c_str(), index,
                       netlink_error_text(err));
    }
    bool ok = true;
    // Addresses that were kept are added again as well. This gives their connected route the
    // current metric, and it restores a secondary address that the kernel may have dropped along
    // with the primary of its subnet in the loop above.
    for (auto& w : wanted) {
        w.route_priority = metric;
        if (int err = netlink_addr_add(w)) {
            log_printf("tap: add %s/%u to 0x%x: %s\n", ip4_to_text(ip4_host_order(w.local)).c_str(), w.prefix_len,
                       index, netlink_error_text(err));
            ok = false;
        }
    }
    return ok;
}

bool nac_set_connection_metric(uint32_t index, uint32_t metric)
{
    std::string guid;
    if (!guid_of(index, guid))
        return false;
    // The old metric must be read before the record is overwritten below, because both are the
    // same registry value.
    uint32_t old = netdev_interface_metric(guid);
    if (metric == 0)
        metric = netdev_default_metric;
    if (!reg_set_value(reg_root::local_machine, netdev_tcpip_key(guid), "InterfaceMetric", REG_dword, reg_dword_data(metric)))
        return false;
    std::vector<netlink_addr> addrs;
    std::vector<netlink_route> routes;
    if (netlink_addrs(AF_INET, addrs) != 0 || netlink_routes(AF_INET, routes) != 0)
        return false;
    bool ok = true;
    for (auto& a : addrs) {
        if (a.index != int(index))
            continue;
        // A replace with another priority moves the connected route.
        a.route_priority = metric;
        ok = netlink_addr_add(a) == 0 && ok;
    }
    std::vector<uint32_t> gws, prios;
    for (auto& r : routes) {
        if (r.dst_len != 0 || r.index != int(index) || r.gateway.size() != 4)
            continue;
        gws.push_back(ip4_host_order(r.gateway));
        // Each gateway keeps its own metric across the change: priority 9005 under an old metric
        // of 9000 becomes 105 under a new one of 100. A priority below the old metric counts as an
        // own metric of 0.
        prios.push_back(metric + (r.priority >= old ? r.priority - old : 0));
    }
    // With empty lists set_default_routes would still delete default routes that have no gateway,
    // and put nothing back.
    if (!gws.empty())
        ok = set_default_routes(index, gws, prios) && ok;
    return ok;
}

bool nac_set_wins_servers(uint32_t index, const std::vector<std::string>& servers)
{
    log_printf("tap: wins servers of 0x%x: [%s] [%s]\n", index, servers.size() > 0 ? servers[0].c_str() : "",
               servers.size() > 1 ? servers[1].c_str() : "");
    return true;
}

bool nac_enable_dhcp(uint32_t index)
{
    std::string guid;
    if (!guid_of(index, guid))
        return false;
    if (!reg_set_value(reg_root::local_machine, netdev_tcpip_key(guid), "EnableDHCP", REG_dword, reg_dword_data(1)))
        return false;
    // The EnableDHCP record stays at 1 when the renew fails; the result alone tells the caller.
    uint32_t rc = ip_release_renew(index, false);
    return rc == 0;
}
