/*
 * Joins and splits bridges in one of two ways picked by the `binding_method` flag: through the
 * binding calls and a bridge device, or through `wbr`, which sets link masters over netlink. The
 * `wbr` steps throw on failure, and `wbr_run` turns that into a logged false for the callers.
 * `add_bridge` reads the LAN's IPv4 settings before it touches any membership, joins the adapter,
 * then the LAN, and puts the settings on the bridge last. `del_bridge` runs the other way: it
 * saves the bridge's settings, takes members out, removes the bridge and hands the settings to a
 * sole remaining member.
 */
#include "netdev/bridge.h"

#include "common/log.h"
#include "netdev/netcfg.h"
#include "netdev/netdev_conf.h"
#include "netdev/netdev_list.h"
#include "netdev/tap_install.h"
#include "netdev/tap_registry.h"
#include "netdev/tap_state.h"
#include "platform/netlink.h"
#include "platform/os_version.h"

#include <chrono>
#include <cstdio>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// The code is printed as a positive hexadecimal number whichever sign the error came with: -16 and
// 16 both give "error: 0x10". The text after it is left out when the error has none.
std::string exception_text(const std::string& context, int err)
{
    char code[32];
    snprintf(code, sizeof code, "%x", unsigned(err < 0 ? -err : err));
    std::string text = context + ",  error: 0x" + code;
    if (const char* s = netlink_error_text(err); s && *s)
        text += std::string(", ") + s;
    return text;
}

// Zero is success and every other value throws, so a sequence of checked steps stops at the first
// one that fails. Steps already done are not undone.
void check(int err, const char* context)
{
    if (err)
        throw win32_exception(context, err);
}

// A connection as `wbr` sees it: its link and whether it is bridged.
struct wbr_conn {
    std::string name;
    netlink_link link;
    bool bridged = false;
};

// Walks the listing until the name matches, logging each connection it passes. A link that cannot
// be read throws even when it is not the one asked for, and so does a name that is not listed, so
// a returned record is always filled in.
wbr_conn find_connection(const std::string& name)
{
    std::vector<netdev_rec> recs;
    if (!list_netdev_win32(recs))
        throw win32_exception("can't enumerate connections", -1);
    for (auto& r : recs) {
        wbr_conn c;
        check(netlink_link_by_index(r.ifindex, c.link), "can't get connection properties");
        netlink_link master;
        // A master alone is not enough, since a link can also be enslaved to something like a
        // bond. Only a master that can be read and has the kind "bridge" counts.
        c.bridged = c.link.master && netlink_link_by_index(c.link.master, master) == 0 && master.kind == "bridge";
        log_printf("wbr: connection - status: %d, characteristics: 0x%x, name: %s, deviceName: %s\n",
                   r.connected ? 2 : 0, c.bridged ? 0x200u : 0u, r.conn_name.c_str(), r.display_name.c_str());
        if (r.conn_name == name) {
            c.name = name;
            return c;
        }
    }
    throw std::runtime_error("connection not found");
}

// The bridge the connection `lan` belongs with: the link itself when it is
// a bridge, its master when it sits in one, else the layer's bridge link.
std::optional<netlink_link> first_bridge(const std::string& lan)
{
    // With an empty name the search goes straight to the layer's own bridge link. A name that is
    // given must exist, or `find_connection` throws.
    if (!lan.empty()) {
        wbr_conn c = find_connection(lan);
        if (c.link.kind == "bridge")
            return c.link;
        netlink_link master;
        if (c.bridged && netlink_link_by_index(c.link.master, master) == 0)
            return master;
    }
    netlink_link l;
    if (netlink_link_by_name(netdev_bridge_link, l) == 0)
        return l;
    return std::nullopt;
}

// Leaves a connection that already sits in a bridge where it is, and reports no failure. Otherwise
// it picks the bridge by the LAN's name, so an adapter added before the LAN lands in the bridge
// the LAN already belongs to.
void add_connection(const std::string& name, const std::string& lan)
{
    log_printf("wbr: add connection [%s] to bridge\n", name.c_str());
    wbr_conn c = find_connection(name);
    if (c.bridged) {
        log_printf("wbr: connection is already bridged\n");
        return;
    }
    auto bridge = first_bridge(lan.empty() ? name : lan);
    if (!bridge) {
        log_printf("wbr: create bridge\n");
        check(netlink_bridge_add(netdev_bridge_link), "can't create bridge");
        // The new link is looked up by name to learn its index, which the calls below need, and is
        // then set up so that it can forward.
        bridge.emplace();
        check(netlink_link_by_name(netdev_bridge_link, *bridge), "can't create bridge");
        check(netlink_set_up(bridge->index, true), "can't create bridge");
    }
    // The connection can be the bridge itself, for instance when the LAN named is a bridge. A link
    // cannot be its own master, so there is nothing to join.
    if (bridge->index == c.link.index)
        return;
    check(netlink_set_master(c.link.index, bridge->index), "can't add connection to bridge");
    // A member carries no IPv4 of its own: the bridge does.
    check(netlink_addr_flush(c.link.index, AF_INET), "can't add connection to bridge");
    check(netlink_set_up(c.link.index, true), "can't add connection to bridge");
    log_printf("wbr: connection [%s] added to bridge\n", name.c_str());
}

// Being outside any bridge is no error here: both early returns count as success and differ only
// in what they log. An unknown connection name still throws.
void remove_connection(const std::string& name)
{
    log_printf("wbr: remove connection [%s] from bridge\n", name.c_str());
    wbr_conn c = find_connection(name);
    if (!c.bridged) {
        netlink_link l;
        if (netlink_link_by_name(netdev_bridge_link, l) != 0) {
            log_printf("wbr: no bridge found to remove connection from\n");
            return;
        }
        log_printf("wbr: connection [%s] not bridged\n", name.c_str());
        return;
    }
    log_printf("wbr: bridged connection [%s]\n", name.c_str());
    // Master index 0 detaches the link from its bridge. The link's addresses are not restored
    // here; `del_bridge` does that for the LAN.
    check(netlink_set_master(c.link.index, 0), "can't remove connection from bridge");
    log_printf("wbr: connection [%s] removed from bridge\n", name.c_str());
}

void delete_bridge()
{
    log_printf("wbr: delete bridge\n");
    netlink_link l;
    if (netlink_link_by_name(netdev_bridge_link, l) != 0) {
        log_printf("wbr: no bridge to delete\n");
        return;
    }
    check(netlink_link_del(l.index), "can't delete bridge");
}

// The one place where `wbr` exceptions end. It catches `std::exception`, which covers both
// `win32_exception` and the plain runtime error of an unknown connection, so neither reaches the
// bool functions' callers.
template <typename Fn>
bool wbr_run(Fn fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        log_printf("wbr: %s\n", e.what());
        return false;
    }
}

bool list(std::vector<netdev_rec>& recs) { return list_netdev_win32(recs); }

// The pointer refers into `recs` and holds only as long as that vector lives unchanged; null when
// no connection has the name.
const netdev_rec* by_conn(const std::vector<netdev_rec>& recs, const std::string& name)
{
    for (auto& r : recs)
        if (r.conn_name == name)
            return &r;
    return nullptr;
}

// Waits for a bridge record to show up: at most 30 listings a second apart.
bool wait_bridge(std::string& bridge)
{
    // The first listing comes without a pause, so 30 listings cost at most 29 seconds of sleep. A
    // listing that fails ends the wait at once instead of being tried again.
    for (int i = 0; i < 30; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<netdev_rec> recs;
        if (!list(recs))
            break;
        for (auto& r : recs)
            if (r.kind == NETDEV_kind_bridge) {
                log_printf("tap: bridge device name [%s], desc [%s] add ok\n", r.display_name.c_str(),
                           r.conn_name.c_str());
                bridge = r.display_name;
                return true;
            }
    }
    log_printf("tap: bridge device add failed\n");
    return false;
}

// A LAN on leased addresses: what moves with the link, lifetimes included,
// since no DHCP client of ours follows it onto the bridge.
struct leased {
    std::vector<netlink_addr> addrs;
    std::vector<netlink_route> routes;
};

// Collects the link's IPv4 addresses and its default routes, the ones with prefix length 0. It
// must run while the link still has them, because joining by `wbr` flushes the addresses. A list
// that cannot be read stays empty.
leased read_leased(int index)
{
    leased l;
    std::vector<netlink_addr> addrs;
    if (netlink_addrs(AF_INET, addrs) == 0)
        for (auto& a : addrs)
            if (a.index == index)
                l.addrs.push_back(a);
    std::vector<netlink_route> routes;
    if (netlink_routes(AF_INET, routes) == 0)
        for (auto& r : routes)
            if (r.index == index && r.dst_len == 0)
                l.routes.push_back(r);
    return l;
}

// Works on copies with only the link index replaced, so lifetimes and metrics carry over as read.
// An entry that already exists counts as done, and a failing one does not stop the rest, though
// the result is then false.
bool give_leased(const leased& l, int index)
{
    bool ok = true;
    for (auto a : l.addrs) {
        a.index = index;
        if (int err = netlink_addr_add(a); err && !netlink_error_exists(err)) {
            log_printf("tap: address to 0x%x: %s\n", index, netlink_error_text(err));
            ok = false;
        }
    }
    // Routes follow the addresses because the kernel refuses a route whose gateway is not
    // reachable, and it is the address that makes the gateway's subnet reachable.
    for (auto r : l.routes) {
        r.index = index;
        if (int err = netlink_route_add(r); err && !netlink_error_exists(err)) {
            log_printf("tap: route to 0x%x: %s\n", index, netlink_error_text(err));
            ok = false;
        }
    }
    return ok;
}

} // namespace

win32_exception::win32_exception(const std::string& context, int err)
    : std::runtime_error(exception_text(context, err)), code(uint32_t(err < 0 ? -err : err))
{
}

bool wbr_bridge_member(const std::string& conn_name, bool add, const std::string& lan)
{
    return wbr_run([&] {
        if (add)
            add_connection(conn_name, lan);
        else
            remove_connection(conn_name);
    });
}

bool wbr_delete_bridge()
{
    return wbr_run([] { delete_bridge(); });
}

// True selects the binding method. Versions compare as major then minor: 6.1 gives true, 6.2 and
// 10.0 give false. A version that cannot be read also gives true.
bool bridge_binding_method(bool disable_bridge2)
{
    os_version_info os;
    if (disable_bridge2 || !os_version_get(os))
        return true;
    return os.major < 6 || (os.major == 6 && os.minor < 2);
}

bool add_bridge(const std::string& tap_name, const std::string& lan_name, std::string& bridge, bool binding_method)
{
    log_printf("tap: add_bridge(%s, %s)\n", tap_name.c_str(), lan_name.c_str());
    std::vector<netdev_rec> recs;
    if (!list(recs))
        return false;
    const netdev_rec* found = by_conn(recs, tap_name);
    if (!found) {
        log_printf("tap: tap device [%s] not found\n", tap_name.c_str());
        return false;
    }
    netdev_rec tap = *found;
    if (!tap.bridge.empty())
        log_printf("tap: device [%s] is already bridged to [%s]\n", tap.conn_name.c_str(), tap.bridge.c_str());
    found = by_conn(recs, lan_name);
    if (!found) {
        log_printf("tap: tap device [%s] not found\n", lan_name.c_str());
        return false;
    }
    netdev_rec lan = *found;
    if (!lan.bridge.empty())
        log_printf("tap: device [%s] is already bridged to [%s]\n", lan.conn_name.c_str(), lan.bridge.c_str());
    if (lan.kind == NETDEV_kind_bridge)
        log_printf("tap: device [%s] is a bridge\n", lan.conn_name.c_str());
    // True only for a LAN that is neither a bridge nor in one. Just then does it have settings of
    // its own to move and a membership to set up; otherwise the work ends once the adapter is
    // joined.
    bool lan_apart = lan.kind != NETDEV_kind_bridge && lan.bridge.empty();

    ip4_info info;
    bool have_info = false;
    leased lease;
    if (lan_apart) {
        // Read before any joining, since a bridge member loses its IPv4 addresses. For a leased
        // LAN the addresses and routes are saved too, as `info` is used later only for static
        // settings.
        have_info = get_tap_ip4_info(lan.guid, info);
        log_printf("tap: device [%s] info %s dhcp %s\n", lan.conn_name.c_str(), have_info ? "ok" : "err",
                   info.dhcp ? "enabled" : "disabled");
        if (have_info && info.dhcp)
            lease = read_leased(lan.ifindex);
    }

    // An adapter already in a bridge accepts only that bridge; a free one takes the first bridge
    // listed. With none found and the binding method off, nothing is made here, as `wbr` creates
    // the bridge on the first join.
    const netdev_rec* br = nullptr;
    for (auto& r : recs)
        if (r.kind == NETDEV_kind_bridge && (tap.bridge.empty() || r.conn_name == tap.bridge)) {
            br = &r;
            break;
        }
    if (br) {
        log_printf("tap: bridge found [%s] %s, %s\n", br->display_name.c_str(), br->enabled ? "enabled" : "disabled",
                   br->connected ? "up" : "down");
        bridge = br->display_name;
        if (!(br->enabled && br->connected)) {
            // A bridge that is enabled but not connected is switched off first, so that enabling
            // it is a real restart. A disabled one only needs enabling.
            if (br->enabled)
                set_tapdev(br->conn_name, false);
            set_tapdev(br->conn_name, true);
        }
    } else if (binding_method) {
        log_printf("tap: adding tap device (bridge) ..\n");
        if (install_device(netdev_class_guid, bridge_miniport_id, "MS_BRIDGEMP", "netbrdgm.inf") != 0)
            return false;
        if (!wait_bridge(bridge))
            return false;
        // The miniport comes down; the settings it takes over need it up.
        set_tapdev(bridge, true);
    }

    if (tap.bridge.empty()) {
        if (binding_method) {
            if (!set_bridge_bindings(tap.device_id, true))
                return false;
        } else {
            set_tapdev(tap_name, true);
            // The LAN's name goes along so that the adapter joins the LAN's bridge if there is
            // one, not just the layer's own.
            if (!wbr_bridge_member(tap_name, true, lan_name))
                return false;
        }
        log_printf("tap: tap [%s] added to bridge\n", tap_name.c_str());
        // Under `wbr` the bridge may have been made a moment ago, after `recs` was listed, so its
        // name comes from a fresh listing.
        if (!binding_method && !wait_bridge(bridge))
            return false;
    }

    if (!lan_apart)
        return true;

    if (binding_method) {
        if (!set_bridge_bindings(lan.device_id, true))
            return false;
        log_printf("tap: tap [%s] added to bridge\n", lan_name.c_str());
    } else {
        if (!wbr_bridge_member(lan_name, true, lan_name))
            return false;
        if (!wait_bridge(bridge))
            return false;
        set_mtu(bridge);
    }

    if (!have_info)
        return true;
    // `recs` predates a bridge created in this call, so the record with its GUID and link index is
    // looked up again by display name.
    netdev_rec b;
    if (!netdev_by_display_name(bridge, b)) {
        log_printf("tap: device not found by name: %s\n", bridge.c_str());
        return false;
    }
    bool ok;
    // Leased settings are copied as they stand, addresses and routes with their lifetimes; static
    // ones are written through the adapter's configuration.
    if (info.dhcp)
        ok = give_leased(lease, b.ifindex);
    else
        ok = set_tap_ip4_info(b.guid, info);
    log_printf("tap: config '%s' %s\n", b.conn_name.c_str(), ok ? "ok" : "error");
    return ok;
}

// Either name may be empty, not both: without a bridge name only the adapter is taken out, without
// an adapter name only the bridge is removed. All decisions use the one listing made at the start,
// so `recs` still shows memberships that have since been undone.
bool del_bridge(const std::string& tap_name, const std::string& bridge, bool binding_method)
{
    log_printf("tap: del_bridge('%s', '%s')\n", tap_name.c_str(), bridge.c_str());
    if (!ASSERT(!tap_name.empty() || !bridge.empty()))
        return false;
    std::vector<netdev_rec> recs;
    if (!list(recs))
        return false;

    std::optional<netdev_rec> br;
    ip4_info info;
    bool have_static = false;
    leased lease;
    bool have_lease = false;
    int others = 0;
    netdev_rec last;
    if (!bridge.empty()) {
        for (auto& r : recs)
            if (r.kind == NETDEV_kind_bridge && r.display_name == bridge) {
                br = r;
                break;
            }
        if (br && get_tap_ip4_info(br->guid, info)) {
            if (info.dhcp) {
                lease = read_leased(br->ifindex);
                have_lease = true;
            } else {
                // Static settings are kept in `info` and the bridge is switched to DHCP, before
                // the same settings are given to the LAN member further down.
                ip4_info dhcp;
                dhcp.dhcp = 1;
                set_tap_ip4_info(br->guid, dhcp);
                have_static = true;
            }
            // Counts the members that are not product adapters. `last` names the right receiver
            // only when the count is exactly 1; with two LAN links in the bridge neither gets the
            // settings.
            for (auto& r : recs)
                if (r.bridge == br->conn_name && r.component_id != tapdev_component_id) {
                    ++others;
                    last = r;
                }
        }
    }

    std::string tap_bridge;
    if (!tap_name.empty()) {
        if (const netdev_rec* t = by_conn(recs, tap_name))
            tap_bridge = t->bridge;
        // A missing adapter fails the call under `wbr`, where the lookup throws, while the binding
        // method just logs it and goes on to the bridge.
        if (!binding_method) {
            if (!wbr_bridge_member(tap_name, false))
                return false;
        } else if (const netdev_rec* t = by_conn(recs, tap_name); !t) {
            log_printf("tap: device [%s] not found !?\n", tap_name.c_str());
        } else if (!t->bridge.empty()) {
            if (!set_bridge_bindings(t->device_id, false))
                return false;
            log_printf("tap: device [%s] removed from bridge\n", tap_name.c_str());
        } else {
            log_printf("tap: device [%s] not bridged\n", tap_name.c_str());
        }
    }

    if (bridge.empty()) {
        log_printf("tap: don't need to delete bridge device\n");
        return true;
    }

    bool result;
    if (!binding_method) {
        // Needs no unbinding first: the kernel releases the remaining ports when a bridge link is
        // deleted.
        result = wbr_delete_bridge();
    } else {
        if (!br) {
            log_printf("tap: bridge not found [%s] !?\n", bridge.c_str());
            return false;
        }
        const std::string& br_desc = br->conn_name;
        // An adapter that was bridged must have been in the very bridge being removed; one that
        // was in none passes.
        if (!ASSERT(tap_bridge.empty() || tap_bridge == br_desc))
            return false;
        // The other members are unbound before the device goes. The adapter itself is skipped by
        // name because it was unbound above, although `recs` still lists it as a member.
        for (auto& r : recs)
            if (r.bridge == br_desc && r.conn_name != tap_name) {
                if (!set_bridge_bindings(r.device_id, false))
                    return false;
                log_printf("tap: device [%s] removed from bridge\n", r.conn_name.c_str());
            }
        result = del_tapdev(br_desc);
    }

    // Comes after the removal, when the LAN link is out of the bridge and can hold addresses of
    // its own again. The returned value tells of the removal, not of this step.
    if (others == 1) {
        if (have_static)
            set_tap_ip4_info(last.guid, info);
        else if (have_lease)
            give_leased(lease, last.ifindex);
    }
    return result;
}
