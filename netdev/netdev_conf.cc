/*
 * Reads and writes an adapter's IPv4 configuration, lays routes through a gateway and switches
 * IPv6 on. Reading and writing meet in ip4_info: get_tap_ip4_info gathers it from the kernel and
 * the registry, and set_tap_ip4_info spreads it over the nac_ calls in an order that matters.
 * setup_routes compares the kernel's table with a wanted list and removes what does not match
 * before it adds. load_ipv6_stack queries the state both before and after the switch.
 */
#include "netdev/netdev_conf.h"

#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>
#include <strings.h>
#include <sys/socket.h>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/ip4_bytes.h"
#include "netdev/netadapterconfig.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev/tap_registry.h"
#include "platform/ipv6_state.h"
#include "platform/netlink.h"
#include "platform/registry.h"

namespace {

// The adapter's static routes to other networks: gateway routes that an
// administrator or the engine made, not a routing daemon's.
bool static_indirect(const netlink_route& r, int index)
{
    // Length 0 is a default route; those belong to nac_set_gateways, and setup_routes must not
    // remove them.
    return r.index == index && r.dst_len > 0 && !r.gateway.empty()
        && (r.protocol == RTPROT_STATIC || r.protocol == RTPROT_BOOT);
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // Empty pieces are dropped, so "a,,b" gives a and b, and an empty text gives an empty list.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

// The lists are appended to and a missing record leaves its field alone, so "out" should arrive
// fresh. Kernel data that cannot be read is only logged, and the result is still true.
bool get_tap_ip4_info(const std::string& guid, ip4_info& out)
{
    log_printf("tap: get_tap_ip4_info(%s)\n", guid.c_str());
    auto adapters = get_adapters_info();
    if (!adapters)
        return false;
    const ip_adapter_entry* a = nullptr;
    for (auto& e : *adapters)
        if (strcasecmp(e.adapter_name.c_str(), guid.c_str()) == 0) {
            a = &e;
            break;
        }
    if (!a)
        return false;
    out.dhcp = a->dhcp_enabled ? 1 : 0;

    std::vector<netlink_addr> addrs;
    if (int err = netlink_addrs(AF_INET, addrs))
        log_printf("tap: addresses of 0x%x: %s\n", a->index, netlink_error_text(err));
    for (auto& ad : addrs)
        if (ad.index == int(a->index) && ad.local.size() == 4)
            out.addresses.emplace_back(ip4_host_order(ad.local), ip4_prefix_mask(ad.prefix_len));

    std::string key = netdev_tcpip_key(a->adapter_name);
    uint32_t recorded = 0;
    // Reads the raw record because netdev_interface_metric would report the default 9000 as though
    // it had been set.
    if (reg_read_dword(key, "InterfaceMetric", recorded))
        out.metric = recorded;

    // A gateway's route carries the interface metric plus its own.
    uint32_t base = netdev_interface_metric(a->adapter_name);
    std::vector<netlink_route> routes;
    if (int err = netlink_routes(AF_INET, routes))
        log_printf("tap: routes of 0x%x: %s\n", a->index, netlink_error_text(err));
    // Undoes the sum made by nac_set_gateways: priority 9005 over a base of 9000 reads back as 5,
    // and a priority below the base as 0.
    for (auto& r : routes)
        if (r.index == int(a->index) && r.dst_len == 0 && r.gateway.size() == 4)
            out.gateways.emplace_back(ip4_host_order(r.gateway), r.priority > base ? r.priority - base : 0);

    std::string text;
    if (reg_read_value(key, "Domain", REG_sz, text))
        out.domain = text;
    if (reg_read_value(key, "NameServer", REG_sz, text))
        for (auto& s : split(text, ',')) {
            uint32_t dns = 0;
            if (ASSERT(ip4_from_text(s, dns)))
                out.dns.push_back(dns);
        }
    return true;
}

// True means that the adapter was found and the steps were run; their own results are not passed
// on.
bool set_tap_ip4_info(const std::string& guid, const ip4_info& info)
{
    log_printf("tap: set_tap_ip4_info(%s)\n", guid.c_str());
    std::string conn;
    uint32_t index = 0;
    if (!netdev_conn_name(guid, conn, false) || !GetAdapterIndexByGuid(guid, index))
        return false;
    if (info.dhcp) {
        nac_enable_dhcp(index);
        nac_enable_dns();
        return true;
    }
    // The old default routes go first, so that none points into a network whose address is about
    // to be removed, and the metric change below finds no old gateways to carry over.
    nac_set_gateways(index, {}, std::nullopt);
    std::vector<std::string> addresses, masks;
    // Walks backwards, so the first address in the list is the last one that nac_enable_static
    // adds.
    for (auto it = info.addresses.rbegin(); it != info.addresses.rend(); ++it) {
        addresses.push_back(ip4_to_text(it->first));
        masks.push_back(ip4_to_text(it->second));
    }
    nac_enable_static(index, addresses, masks);
    // Has to come before the gateways are set, because their priorities are computed from the
    // metric recorded here. A metric of 0 is stored as the default 9000.
    nac_set_connection_metric(index, info.metric);
    std::vector<std::string> gateways;
    std::vector<uint16_t> metrics;
    for (auto& [gw, metric] : info.gateways) {
        gateways.push_back(ip4_to_text(gw));
        metrics.push_back(uint16_t(metric));
    }
    nac_set_gateways(index, gateways, metrics);
    if (!netdev_set_dns(index, info.dns, info.domain))
        log_printf("tap: RegSetValueEx(%s) failed, %d\n", "Domain", errno);
    return true;
}

// Makes the adapter's static gateway routes match the given list. Routes that already fit stay in
// place, so their traffic is not interrupted; an empty list removes them all.
bool setup_routes(const std::string& conn_name, uint32_t gateway,
                  const std::vector<std::pair<uint32_t, uint32_t>>& routes)
{
    log_printf("tap: setup_routes(%s) ..\n", conn_name.c_str());
    netdev_rec rec;
    uint32_t index = 0;
    if (!netdev_guid_by_desc(conn_name, rec) || !GetAdapterIndexByGuid(rec.guid, index))
        return false;
    std::vector<netlink_route> table;
    if (netlink_routes(AF_INET, table) != 0)
        return false;

    // New routes rank as the adapter's own network does.
    uint32_t metric = 0;
    // The rank comes from the route that the kernel made for the adapter's own address, recognised
    // by its protocol and its lack of a gateway. Without such a route the metric stays 0 and the
    // call fails before it has changed anything.
    for (auto& r : table)
        if (r.index == int(index) && r.gateway.empty() && r.dst_len > 0 && r.protocol == RTPROT_KERNEL) {
            metric = r.priority;
            break;
        }
    if (metric == 0) {
        ASSERT(!"metric");
        return false;
    }

    std::string gw = ip4_net_order(gateway);
    std::vector<std::pair<std::string, uint8_t>> wanted_dsts;
    for (auto& [net, mask] : routes) {
        uint8_t len = 0;
        if (ip4_mask_prefix(mask, len))
            wanted_dsts.emplace_back(ip4_net_order(net & mask), len);
    }
    for (auto& r : table) {
        if (!static_indirect(r, int(index)))
            continue;
        bool wanted = false;
        // Gateway, priority, destination and length must all match, so a route with an outdated
        // metric is removed here and added anew below.
        for (auto& [dst, len] : wanted_dsts)
            wanted = wanted || (r.gateway == gw && r.priority == metric && r.dst == dst && r.dst_len == len);
        if (wanted)
            continue;
        int err = netlink_route_del(r);
        if (err && !netlink_error_gone(err))
            log_printf("tap: route, entry %s/%u not deleted: %s\n", ip4_to_text(ip4_host_order(r.dst)).c_str(),
                       r.dst_len, netlink_error_text(err));
        else
            log_printf("tap: route, entry %s/%s deleted\n", ip4_to_text(ip4_host_order(r.dst)).c_str(),
                       ip4_to_text(ip4_prefix_mask(r.dst_len)).c_str());
    }

    bool ok = true;
    // A mask with holes or a failed add turns the result false, but the remaining routes are still
    // tried.
    for (auto& [net, mask] : routes) {
        uint8_t len = 0;
        if (!ip4_mask_prefix(mask, len)) {
            log_printf("tap: route mask %s has holes\n", ip4_to_text(mask).c_str());
            ok = false;
            continue;
        }
        netlink_route r;
        r.family = AF_INET;
        r.dst = ip4_net_order(net & mask);
        r.dst_len = len;
        r.gateway = gw;
        r.index = int(index);
        r.priority = metric;
        r.protocol = RTPROT_STATIC;
        log_printf("tap: route %s/%s -- 0x%X --> %s (%u)\n", ip4_to_text(net).c_str(), ip4_to_text(mask).c_str(),
                   index, ip4_to_text(gateway).c_str(), metric);
        // A route that is there already is what was asked for.
        int err = netlink_route_add(r);
        if (err && !netlink_error_exists(err)) {
            log_printf("tap: CreateIpForwardEntry() failed, %s\n", netlink_error_text(err));
            ok = false;
        }
    }
    return ok;
}

bool load_ipv6_stack()
{
    log_printf("tap: installing IPv6 stack ..\n");
    uint8_t supported = 0, installed = 0;
    if (!get_ipv6_stack_state(supported, installed))
        return false;
    if (!supported) {
        log_printf("tap: IPv6 is not supported on this os\n");
        return false;
    }
    // Leaving here also skips rebind_tcpip6, which follows only a switch made by this call.
    if (installed) {
        log_printf("tap: IPv6 is already installed\n");
        return true;
    }
    log_printf("tap: netsh interface ipv6 install\n");
    if (int err = ipv6_stack_enable()) {
        log_printf("vpn: cannot switch IPv6 on: %s\n", strerror(err));
        return false;
    }
    // The result rests on a fresh query, so a switch that reported no error but left IPv6 off
    // still returns false.
    if (!get_ipv6_stack_state(supported, installed))
        return false;
    // Switching IPv6 on for every link reached the product's adapters too.
    rebind_tcpip6();
    return supported && installed;
}
