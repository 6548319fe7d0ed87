/*
 * Answers Windows-style adapter queries from the device list, the kernel's netlink tables and
 * registry values, and applies or removes an adapter's DHCP address. Each call reads its tables
 * afresh and joins them on the interface index, so nothing is cached here between calls. The
 * adapter table serves both the per-index query and release/renew; the interface table serves the
 * lookup by GUID. Release and renew share the record of the applied address: renew writes it after
 * a successful add, and a later call reads it to know which address to remove.
 */
#include "netdev/adapter_query.h"

#include <chrono>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/dhcp_table.h"
#include "netdev/ip4_bytes.h"
#include "netdev/netadapterconfig.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netlib2/ip6.h"
#include "platform/netlink.h"
#include "platform/registry.h"

namespace {

// ERROR_NO_DATA: the Windows calls' answer for an empty table.
constexpr int error_no_data = 232;

// Counts the one bits from the top of a host-order mask and stops at the first zero: 0xFFFFFF00
// gives 24, and 0xFF00FF00 gives 8. Testing n < 32 first keeps the shift in range when the mask is
// all ones, which gives 32.
uint8_t mask_prefix(uint32_t mask)
{
    uint8_t n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

// The result points into `all`, so the vector must outlive it unchanged. Null when no entry has
// the index.
const ip_adapter_entry* by_index(const std::vector<ip_adapter_entry>& all, uint32_t index)
{
    for (auto& a : all)
        if (a.index == index)
            return &a;
    return nullptr;
}

// A destination length of 0 marks a default route. A failed route read counts as having none.
bool has_ip6_default_route(uint32_t index)
{
    std::vector<netlink_route> routes;
    if (netlink_routes(AF_INET6, routes) != 0)
        return false;
    for (auto& r : routes)
        if (r.dst_len == 0 && r.index == int(index))
            return true;
    return false;
}

} // namespace

// A table that is returned has at least one entry: an empty device list and a failed netlink read
// both give nullopt.
std::optional<std::vector<ip_adapter_entry>> get_adapters_info()
{
    std::vector<netdev_rec> recs;
    std::vector<netlink_addr> addrs;
    std::vector<netlink_route> routes;
    if (!list_netdev_win32(recs) || recs.empty()) {
        log_printf("tap: GetAdaptersInfo(0) failed with %d\n", error_no_data);
        return std::nullopt;
    }
    int err = netlink_addrs(AF_INET, addrs);
    if (err == 0)
        err = netlink_routes(AF_INET, routes);
    if (err) {
        log_printf("tap: GetAdaptersInfo(x) failed with %d\n", err);
        return std::nullopt;
    }
    std::vector<ip_adapter_entry> out;
    for (auto& r : recs) {
        ip_adapter_entry e;
        e.index = uint32_t(r.ifindex);
        e.adapter_name = r.guid;
        e.description = r.description;
        e.conn_name = r.conn_name;
        // Only the first IPv4 address that the kernel lists for the interface is reported; further
        // ones are ignored.
        const netlink_addr* first = nullptr;
        for (auto& a : addrs)
            if (a.index == r.ifindex && !first)
                first = &a;
        if (first) {
            e.address = ip4_host_order(first->local);
            e.mask = ip4_prefix_mask(first->prefix_len);
        }
        // The lowest metric wins, and on a tie the later route does: of 100, 50 and 50 the third
        // is taken. The size test passes over default routes that carry no IPv4 gateway.
        uint32_t best = 0xFFFFFFFF;
        for (auto& rt : routes) {
            if (rt.dst_len == 0 && rt.index == r.ifindex && rt.gateway.size() == 4 && rt.priority <= best) {
                best = rt.priority;
                e.gateway = ip4_host_order(rt.gateway);
            }
        }
        // A tap adapter's own setting decides when it can be read. Otherwise a finite lifetime on
        // the address is taken as the sign of DHCP, since 0xFFFFFFFF means forever in netlink.
        uint32_t dhcp = 0;
        if (r.component_id == tapdev_component_id && reg_read_dword(netdev_tcpip_key(r.guid), "EnableDHCP", dhcp))
            e.dhcp_enabled = dhcp != 0;
        else
            e.dhcp_enabled = first && first->valid_lft != 0xFFFFFFFF;
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::vector<ip_interface_entry>> get_interface_info()
{
    std::vector<netdev_rec> recs;
    if (!list_netdev_win32(recs) || recs.empty()) {
        log_printf("tap: GetInterfaceInfo(0) failed with %d\n", error_no_data);
        return std::nullopt;
    }
    std::vector<ip_interface_entry> out;
    for (auto& r : recs)
        out.push_back({uint32_t(r.ifindex), "\\DEVICE\\TCPIP_" + r.guid});
    return out;
}

// An unknown index leaves `dhcp`, `address` and `mask` untouched, and an adapter without an
// address leaves the last two so. `ip6_gateway` is written in either case.
bool GetAdapterInformation(uint32_t index, uint8_t& dhcp, uint32_t& address, uint32_t& mask, uint8_t& ip6_gateway)
{
    auto all = get_adapters_info();
    const ip_adapter_entry* a = all ? by_index(*all, index) : nullptr;
    if (a) {
        log_printf("tap: 0x%x info %d, %s, %s\n", index, a->dhcp_enabled, ip4_to_text(a->address).c_str(),
                   ip4_to_text(a->mask).c_str());
        dhcp = a->dhcp_enabled;
        if (a->address) {
            address = a->address;
            mask = a->mask;
        }
    }
    ip6_gateway = has_ip6_default_route(index) ? 1 : 0;
    return a != nullptr;
}

// Appends to both lists without clearing them. An address is 16 raw bytes, a prefix 17: the
// address bytes and then the length. An unknown adapter is a success that adds nothing.
bool GetAdapterIP6Adresses(const std::string& adapter_name, std::vector<std::string>& addresses,
                           std::vector<std::string>& prefixes)
{
    std::vector<netdev_rec> recs;
    if (!list_netdev_win32(recs))
        return false;
    const netdev_rec* rec = nullptr;
    for (auto& r : recs)
        if (r.guid == adapter_name && !rec)
            rec = &r;
    if (!rec)
        return true;
    std::vector<netlink_addr> addrs;
    if (int err = netlink_addrs(AF_INET6, addrs)) {
        log_printf("tap: GetAdapterIP6Adresses(x) failed with %d\n", err);
        return false;
    }
    for (auto& a : addrs) {
        if (a.index != rec->ifindex || a.local.size() != 16)
            continue;
        auto* bytes = reinterpret_cast<const uint8_t*>(a.local.data());
        addresses.push_back(a.local);
        log_printf("tap: %s address %s\n", adapter_name.c_str(), ip6_to_text(bytes).c_str());
        ip6_prefix p;
        ip6_apply_prefix(bytes, a.prefix_len, &p);
        std::string entry(reinterpret_cast<const char*>(p.addr), 16);
        entry += char(p.len);
        // The length byte takes part in the comparison, so equal prefix bytes with lengths 48 and
        // 64 stay two entries.
        bool seen = false;
        for (auto& q : prefixes)
            seen = seen || q == entry;
        if (!seen) {
            prefixes.push_back(entry);
            log_printf("tap: %s prefix %s/%d\n", adapter_name.c_str(), ip6_to_text(p.addr).c_str(), p.len);
        }
    }
    return true;
}

bool GetAdapterIndexByGuid(const std::string& guid, uint32_t& index)
{
    log_printf("tap: GetAdapterIndexByGuid [%s]\n", guid.c_str());
    auto table = get_interface_info();
    if (!table)
        return false;
    for (auto& e : *table) {
        log_printf("tap: adapter %08x [%s]\n", e.index, e.name.c_str());
        // The table's names carry a device prefix before the GUID, so only the tail is compared,
        // ignoring case. The size test comes first to keep the subtraction from wrapping.
        if (e.name.size() >= guid.size() && strcasecmp(e.name.c_str() + e.name.size() - guid.size(), guid.c_str()) == 0) {
            index = e.index;
            return true;
        }
    }
    return false;
}

// Returns 0 on success, 0xFFFFFFFF when the adapter is not found, and otherwise a positive error
// code. Releasing an adapter with no recorded address succeeds without a change.
uint32_t ip_release_renew(uint32_t index, bool release)
{
    auto table = get_adapters_info();
    const ip_adapter_entry* a = table ? by_index(*table, index) : nullptr;
    if (!a)
        return 0xFFFFFFFF;
    const char* what = release ? "IpReleaseAddress" : "IpRenewAddress";
    log_printf("tap: %s, entering ..\n", what);
    auto start = std::chrono::steady_clock::now();
    int err = 0;
    const std::string& guid = a->adapter_name;
    uint32_t applied = 0;
    uint8_t applied_len = 0;
    bool had = netdev_dhcp_applied(guid, applied, applied_len);
    if (release) {
        if (had) {
            netlink_addr old;
            old.index = int(index);
            old.family = AF_INET;
            old.local = ip4_net_order(applied);
            old.prefix_len = applied_len;
            err = netlink_addr_del(old);
            // An address that has already disappeared counts as released.
            if (netlink_error_gone(err))
                err = 0;
            netdev_dhcp_clear_applied(guid);
        }
    } else {
        netdev_dhcp d;
        // Renewing applies the stored DHCP record; without an enabled one that holds an address it
        // ends with 232.
        if (!netdev_dhcp_get(guid, d) || !d.enabled || !d.address) {
            err = error_no_data;
        } else {
            // A changed address replaces the recorded one, which is removed first under its own
            // prefix length.
            if (had && applied != d.address) {
                netlink_addr old;
                old.index = int(index);
                old.family = AF_INET;
                old.local = ip4_net_order(applied);
                old.prefix_len = applied_len;
                netlink_addr_del(old);
            }
            netlink_addr n;
            n.index = int(index);
            n.family = AF_INET;
            n.local = ip4_net_order(d.address);
            n.prefix_len = mask_prefix(d.mask);
            // The connected route orders with the adapter's metric.
            n.route_priority = netdev_interface_metric(guid);
            if (d.lease)
                n.valid_lft = n.preferred_lft = d.lease;
            err = netlink_addr_add(n);
            if (err == 0)
                netdev_dhcp_set_applied(guid, d.address, n.prefix_len);
            std::string gw;
            uint32_t gateway = 0;
            // The value may hold several strings separated by NULs; only the first is used. The
            // route follows the address because the kernel refuses a gateway it has no route to.
            if (err == 0 && reg_read_value(netdev_tcpip_key(guid), "DefaultGateway", REG_multi_sz, gw)
                && ip4_from_text(gw.substr(0, gw.find('\0')), gateway)) {
                uint32_t metric = 0;
                reg_read_dword(netdev_tcpip_key(guid), "InterfaceMetric", metric);
                netlink_route r;
                r.family = AF_INET;
                r.gateway = ip4_net_order(gateway);
                r.index = int(index);
                r.priority = metric;
                int rerr = netlink_route_add(r);
                // A route that is already there is no error. Any other failure is returned, though
                // the new address stays applied and recorded.
                if (rerr < 0 && !netlink_error_exists(rerr))
                    err = rerr;
            }
        }
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Netlink errors are negative and error_no_data is positive; both come out positive, so -19 is
    // returned as 19.
    uint32_t rc = err < 0 ? uint32_t(-err) : uint32_t(err);
    log_printf("tap: %s, done in %u ms, rc %u\n", what, unsigned(ms), rc);
    return rc;
}

bool flush_arp_table(uint32_t index)
{
    int err = netlink_neigh_flush(int(index));
    if (err)
        log_printf("tap: FlushIpNetTable(0x%x) failed, %s\n", index, netlink_error_text(err));
    return err == 0;
}
