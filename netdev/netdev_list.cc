/*
 * Builds the adapter list by joining the kernel's links with the stored device records, and
 * answers lookups from it. list_netdev_win32 does the join: make_rec describes each link, then a
 * second pass fills in bridge membership. The lookups by name or GUID take a fresh list and scan
 * it, so each costs a full listing. list_ip4_adapters stands apart and copies what
 * get_adapters_info returns.
 */
#include "netdev/netdev_list.h"

#include <linux/if.h>
#include <strings.h>
#include <sys/socket.h>

#include "common/log.h"
#include "netdev/adapter_query.h"
#include "netdev/device_record.h"
#include "platform/netlink.h"

namespace {

bool operational(const netlink_link& l)
{
    // Links without a carrier notion (dummy) report "unknown" while they work.
    return l.operstate == IF_OPER_UP || (l.operstate == IF_OPER_UNKNOWN && (l.flags & IFF_RUNNING));
}

// The operational test comes first, so an unknown state that reaches the switch belongs to a link
// that is not running and falls to the default, non-operational.
uint32_t oper_status(const netlink_link& l)
{
    if (operational(l))
        return IF_OPER_STATUS_operational;
    switch (l.operstate) {
    case IF_OPER_DORMANT:
    case IF_OPER_TESTING:
        return IF_OPER_STATUS_connecting;
    case IF_OPER_DOWN:
    case IF_OPER_LOWERLAYERDOWN:
        return IF_OPER_STATUS_disconnected;
    default:
        return IF_OPER_STATUS_non_operational;
    }
}

// Describes one link. Identity comes from the device record with the same kernel name, or from the
// link itself without one; state comes from the kernel in both cases. `bridge` stays empty for the
// caller to fill.
netdev_rec make_rec(const netlink_link& l, const std::vector<netdev_device>& devices)
{
    netdev_rec r;
    const netdev_device* dev = nullptr;
    for (auto& d : devices)
        if (d.kernel_name == l.name && !dev)
            dev = &d;
    if (dev) {
        r.guid = dev->guid;
        r.display_name = dev->display_name;
        r.component_id = dev->component_id;
    } else {
        r.guid = netdev_name_guid(l.name);
        r.display_name = l.name;
        r.component_id = l.kind.empty() ? "ethernet" : l.kind;
    }
    r.conn_name = l.alias.empty() ? l.name : l.alias;
    r.device_id = l.name;
    r.description = l.name;
    // A "bridge" link is a bridge, a link with no kind is a plain adapter, and any other kind,
    // such as "veth", is virtual. Bridges therefore do not get NCF_VIRTUAL below.
    r.kind = l.kind == "bridge" ? NETDEV_kind_bridge : l.kind.empty() ? NETDEV_kind_adapter : NETDEV_kind_virtual;
    r.characteristics = r.kind == NETDEV_kind_virtual ? NCF_VIRTUAL : 0;
    r.hidden = 0;
    // Enabled is the administrative state, connected the working one. An Ethernet link set up but
    // without a cable has IFF_UP and IF_OPER_DOWN: enabled 1, connected 0, status disconnected.
    r.enabled = (l.flags & IFF_UP) ? 1 : 0;
    r.connected = operational(l) ? 1 : 0;
    r.oper_status = oper_status(l);
    r.dn_status = r.enabled ? DN_STARTED : 0;
    r.dn_problem = 0;
    r.device_status = 0;
    r.ifindex = l.index;
    return r;
}

// Writes `out` only on a match. A failed listing and no match both give false.
template <typename Match>
bool find_rec(Match match, netdev_rec& out)
{
    std::vector<netdev_rec> all;
    if (!list_netdev_win32(all))
        return false;
    for (auto& r : all) {
        if (match(r)) {
            out = r;
            return true;
        }
    }
    return false;
}

} // namespace

netdev_info netdev_rec_to_info(const netdev_rec& r)
{
    netdev_info i;
    // The public description is the display name; the record's own `description` holds the kernel
    // name.
    i.description = r.display_name;
    i.name = r.conn_name;
    i.device_id = r.device_id;
    i.kind = r.kind;
    i.hidden = r.hidden;
    i.bridge = r.bridge;
    i.enabled = r.enabled;
    i.connected = r.connected;
    return i;
}

bool list_netdev_win32(std::vector<netdev_rec>& out)
{
    out.clear();
    log_printf("tap: list_netdev_win32() ..\n");
    std::vector<netlink_link> links;
    if (int err = netlink_links(links)) {
        log_printf("tap: links: %s\n", netlink_error_text(err));
        log_printf("tap: list_netdev_win32() failed\n");
        return false;
    }
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    for (auto& l : links)
        if (!(l.flags & IFF_LOOPBACK))
            out.push_back(make_rec(l, devices));
    // A member names its bridge by the bridge's connection name.
    for (auto& l : links) {
        if (!l.master)
            continue;
        // Needs a pass of its own, because a member can be listed before its bridge, for example
        // member index 3 and bridge index 7. The pointers stay valid as `out` no longer grows.
        const netdev_rec* master = nullptr;
        netdev_rec* member = nullptr;
        for (auto& r : out) {
            if (r.ifindex == l.master)
                master = &r;
            if (r.ifindex == l.index)
                member = &r;
        }
        // A link can have a master that is not a bridge, such as a bond; its `bridge` then stays
        // empty.
        if (member && master && master->kind == NETDEV_kind_bridge)
            member->bridge = master->conn_name;
    }
    return true;
}

bool netdev_conn_name(const std::string& guid, std::string& name, bool)
{
    std::vector<netdev_rec> all;
    if (!list_netdev_win32(all))
        return false;
    for (auto& r : all) {
        if (strcasecmp(r.guid.c_str(), guid.c_str()) == 0) {
            name = r.conn_name;
            return true;
        }
    }
    return false;
}

// Matches the connection name, not a description, despite the method's name.
bool netdev_guid_by_desc(const std::string& conn_name, netdev_rec& out)
{
    return find_rec([&](const netdev_rec& r) { return r.conn_name == conn_name; }, out);
}

// For a link without a device record the display name is its kernel name.
bool netdev_by_display_name(const std::string& display_name, netdev_rec& out)
{
    return find_rec([&](const netdev_rec& r) { return r.display_name == display_name; }, out);
}

bool netdev_find(const std::string& conn_name, netdev_info& out)
{
    netdev_rec r;
    if (!netdev_guid_by_desc(conn_name, r))
        return false;
    out = netdev_rec_to_info(r);
    return true;
}

bool netdev_list(std::vector<netdev_info>& out)
{
    out.clear();
    std::vector<netdev_rec> all;
    // When the listing fails, `all` is empty, so the caller gets an empty list along with false.
    bool ok = list_netdev_win32(all);
    for (auto& r : all)
        out.push_back(netdev_rec_to_info(r));
    return ok;
}

bool list_ip4_adapters(std::vector<ip4_adapter>& out)
{
    out.clear();
    auto adapters = get_adapters_info();
    if (!adapters)
        return false;
    for (auto& a : *adapters) {
        ip4_adapter e;
        e.description = a.description;
        e.name = a.conn_name;
        e.address = a.address;
        e.mask = a.mask;
        e.gateway = a.gateway;
        out.push_back(std::move(e));
    }
    return true;
}
