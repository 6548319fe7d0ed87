#include "netdev/tap_state.h"

#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <linux/if_addr.h>
#include <chrono>
#include <strings.h>
#include <thread>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/device_record.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev/tap_registry.h"
#include "platform/netlink.h"
#include "platform/os_version.h"
#include "platform/registry.h"

namespace {

constexpr int wait_checks = 60;
constexpr auto wait_pause = std::chrono::milliseconds(250);

// "NetworkAddress": 12 hexadecimal digits, "-" or ":" allowed between the
// bytes; a unicast address only.
bool parse_hwaddr(const std::string& text, std::string& out)
{
    std::string b;
    int nibble = -1;
    for (char c : text) {
        if ((c == '-' || c == ':') && nibble < 0)
            continue;
        int v = hex_value(c);
        if (v < 0)
            return false;
        if (nibble < 0) {
            nibble = v;
        } else {
            b += char(nibble << 4 | v);
            nibble = -1;
        }
    }
    if (b.size() != 6 || nibble >= 0 || (b[0] & 1) || b == std::string(6, '\0'))
        return false;
    out = b;
    return true;
}

// Applies the driver key's "NetworkAddress" when it differs from the link's.
void apply_pending_hwaddr(const netlink_link& l)
{
    auto key = open_netdev_driver_key(l.name);
    std::string text, mac;
    if (!key || !reg_read_value(*key, "NetworkAddress", REG_sz, text))
        return;
    if (!parse_hwaddr(text, mac)) {
        log_printf("tap: NetworkAddress [%s] of %s is no unicast address, ignored\n", text.c_str(), l.name.c_str());
        return;
    }
    if (mac == l.hwaddr)
        return;
    if (int err = netlink_set_hwaddr(l.index, mac))
        log_printf("tap: NetworkAddress of %s not applied, %s\n", l.name.c_str(), netlink_error_text(err));
}

bool name_fits_alias(const std::string& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool same_route(const netlink_route& a, const netlink_route& b)
{
    return a.family == b.family && a.dst == b.dst && a.dst_len == b.dst_len && a.gateway == b.gateway
        && a.index == b.index && a.priority == b.priority && a.table == b.table;
}

bool link_local6(const std::string& a)
{
    return a.size() == 16 && uint8_t(a[0]) == 0xFE && (uint8_t(a[1]) & 0xC0) == 0x80;
}

// The metric of the prefix route that the kernel made for the address, so
// that the address brings it back alike; 0 (the default) when none.
uint32_t prefix_route_metric(const netlink_addr& a, const std::vector<netlink_route>& routes)
{
    std::string net = a.local;
    for (size_t i = 0; i < net.size(); ++i) {
        int keep = int(a.prefix_len) - int(i) * 8;
        net[i] = static_cast<char>(keep >= 8 ? net[i] : keep <= 0 ? 0 : net[i] & (0xFF << (8 - keep)));
    }
    for (auto& r : routes)
        if (r.protocol == RTPROT_KERNEL && r.family == a.family && r.dst_len == a.prefix_len && r.dst == net)
            return r.priority;
    return 0;
}

// Routes of both families in every table: a rename takes down the routes of
// policy routing's tables through the link as well as the main table's.
int all_routes(std::vector<netlink_route>& out)
{
    out.clear();
    for (int family : {AF_INET, AF_INET6}) {
        std::vector<netlink_route> some;
        if (int err = netlink_routes_every_table(family, some))
            return err;
        out.insert(out.end(), some.begin(), some.end());
    }
    return 0;
}

// What of the link a rename takes down: its state, its addresses and the
// routes through it.
struct link_snapshot {
    netlink_link link;
    std::vector<netlink_addr> addrs;
    std::vector<netlink_route> routes;
};

bool take_snapshot(const std::string& name, link_snapshot& s)
{
    std::vector<netlink_addr> addrs;
    std::vector<netlink_route> routes;
    if (netlink_link_by_name(name, s.link) != 0 || netlink_addrs(AF_UNSPEC, addrs) != 0 || all_routes(routes) != 0)
        return false;
    for (auto& a : addrs)
        if (a.index == s.link.index)
            s.addrs.push_back(a);
    for (auto& r : routes)
        if (r.index == s.link.index)
            s.routes.push_back(r);
    return true;
}

// Brings the renamed link back to the snapshot: up when it was, in its
// bridge, with the addresses and routes the down took away. Addresses the
// kernel makes itself (IPv6 link-local) and the prefix routes that come
// with the addresses are left to the kernel. A step that fails does not stop
// the others: a link that will not come up still gets its addresses back
// (the kernel keeps them on a down link), and its routes are tried. True
// when everything is back.
bool restore_link(const link_snapshot& s)
{
    const int index = s.link.index;
    bool whole = true;
    netlink_link now;
    if (netlink_link_by_index(index, now) == 0 && now.master != s.link.master)
        if (int err = netlink_set_master(index, s.link.master)) {
            log_printf("tap: bridge port of %s not restored, %s\n", now.name.c_str(), netlink_error_text(err));
            whole = false;
        }
    if (!(s.link.flags & IFF_UP))
        return whole;
    if (int err = netlink_set_up(index, true)) {
        log_printf("tap: link %d not brought up again, %s\n", index, netlink_error_text(err));
        whole = false;
    }
    std::vector<netlink_addr> addrs;
    netlink_addrs(AF_UNSPEC, addrs);
    for (auto a : s.addrs) {
        bool kept = false;
        for (auto& b : addrs)
            kept = kept || (b.index == index && b.family == a.family && b.local == a.local);
        if (kept || (a.family == AF_INET6 && link_local6(a.local)))
            continue;
        a.route_priority = prefix_route_metric(a, s.routes);
        a.flags &= IFA_F_NODAD | IFA_F_NOPREFIXROUTE | IFA_F_HOMEADDRESS | IFA_F_MANAGETEMPADDR;
        if (int err = netlink_addr_add(a)) {
            log_printf("tap: address of link %d not restored, %s\n", index, netlink_error_text(err));
            whole = false;
        }
    }
    std::vector<netlink_route> routes;
    all_routes(routes);
    for (auto& r : s.routes) {
        if (r.protocol == RTPROT_KERNEL)
            continue;
        bool kept = false;
        for (auto& o : routes)
            kept = kept || same_route(o, r);
        if (kept)
            continue;
        int err = netlink_route_add(r);
        if (err && !netlink_error_exists(err)) {
            log_printf("tap: route of link %d (table %u) not restored, %s\n", index, r.table,
                       netlink_error_text(err));
            whole = false;
        }
    }
    return whole;
}

} // namespace

bool rename_tapdev_link(const std::string& from, const std::string& to)
{
    if (!netlink_name_valid(to)) {
        log_printf("tap: link name [%s] refused\n", to.c_str());
        return false;
    }
    link_snapshot s;
    if (!take_snapshot(from, s) || (s.link.flags & IFF_LOOPBACK)) {
        log_printf("tap: unknown device\n");
        return false;
    }
    if (from == to)
        return true;
    // A product adapter whose link is missing still holds its name.
    std::vector<netdev_device> devices;
    netdev_devices(devices);
    netlink_link other;
    bool held = netlink_link_by_name(to, other) == 0;
    for (auto& d : devices)
        held = held || d.kernel_name == to;
    if (held) {
        log_printf("tap: link name %s is held by another link, %s not renamed\n", to.c_str(), from.c_str());
        return false;
    }
    log_printf("tap: renaming link %s to %s\n", from.c_str(), to.c_str());
    int err = (s.link.flags & IFF_UP) ? netlink_set_up(s.link.index, false) : 0;
    if (err == 0)
        err = netlink_set_name(s.link.index, to);
    bool restored = restore_link(s);
    if (err) {
        // Taken in the meantime, or refused: the link stays as it was.
        log_printf("tap: link %s not renamed, %s\n", from.c_str(), netlink_error_text(err));
        return false;
    }
    // The record follows the kernel name even when the link did not come
    // back whole: the rename itself went through.
    for (auto& d : devices) {
        if (d.kernel_name != from)
            continue;
        d.kernel_name = to;
        if (!netdev_device_write(d))
            log_printf("tap: device record [%s] still names %s\n", d.guid.c_str(), from.c_str());
    }
    if (!restored) {
        log_printf("tap: link %s renamed to %s, but not as it was\n", from.c_str(), to.c_str());
        return false;
    }
    return true;
}

bool do_status(const std::string& device_id, bool enable)
{
    log_printf("tap: do_status(%s, %d) ..\n", device_id.c_str(), enable ? 1 : 0);
    netlink_link l;
    if (netlink_link_by_name(device_id, l) != 0 || (l.flags & IFF_LOOPBACK)) {
        log_printf("tap: unknown device\n");
        return false;
    }
    if (enable)
        apply_pending_hwaddr(l);
    int err = netlink_set_up(l.index, enable);
    if (err)
        log_printf("tap: SetupDiCallClassInstaller(c), %s\n", netlink_error_text(err));
    log_printf("tap: do_status(), rc %d\n", err == 0 ? 1 : 0);
    return err == 0;
}

bool set_tapdev(const std::string& conn_name, bool up)
{
    os_version_info os;
    os_version_get(os);
    return set_tapdev(conn_name, up, os);
}

bool set_tapdev(const std::string& conn_name, bool up, const os_version_info& os)
{
    log_printf("tap: set_tapdev(%s, %s) ..\n", conn_name.c_str(), up ? "up" : "down");
    netdev_rec r;
    if (!netdev_guid_by_desc(conn_name, r)) {
        log_printf("tap: device not found ?!\n");
        return false;
    }
    log_printf("tap: device found, status %s, %s\n", r.enabled ? "enabled" : "disabled",
               r.connected ? "running" : "not running");
    if (bool(r.enabled) == up) {
        log_printf("tap: already in a requested state\n");
        return true;
    }
    log_printf("vpn: %s tap device ..\n", up ? "enabling" : "disabling");
    if (!do_status(r.device_id, up))
        return false;
    if (!up) {
        bool w10a = os.major >= 10 && !(os.product_type == OSV_workstation && os.build < 14393);
        if (w10a && !r.bridge.empty()) {
            log_printf("tap: re-enabling the adapter, W10A+\n");
            do_status(r.device_id, true);
        }
        return true;
    }
    if (!r.bridge.empty()) {
        log_printf("tap: device %s is enabled\n", conn_name.c_str());
        return true;
    }
    for (int i = 0; i < wait_checks; ++i) {
        auto table = get_interface_info();
        if (table) {
            for (auto& e : *table) {
                if (e.name.size() >= r.guid.size()
                    && strcasecmp(e.name.c_str() + e.name.size() - r.guid.size(), r.guid.c_str()) == 0) {
                    log_printf("tap: device %s re-appeared on the list\n", conn_name.c_str());
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(wait_pause);
    }
    log_printf("tap: device %s did NOT make it to the list\n", conn_name.c_str());
    return true;
}

bool set_netcli(const std::string& conn_name, bool bind)
{
    log_printf("tap: set_netcli(%s, %s) ..\n", conn_name.c_str(), bind ? "bind" : "unbind");
    netdev_rec r;
    if (!netdev_guid_by_desc(conn_name, r)) {
        log_printf("tap: device not found ?!\n");
        return false;
    }
    rebind(r.display_name, "ms_msclient", bind);
    return true;
}

bool do_rename(const std::string& guid, const std::string& new_name)
{
    if (!netdev_guid_valid(guid) || !name_fits_alias(new_name)) {
        log_printf("tap: do_rename(%s), name refused\n", guid.c_str());
        return false;
    }
    std::string current;
    if (netdev_conn_name(guid, current, true)) {
        uint32_t index = 0;
        if (!GetAdapterIndexByGuid(guid, index))
            return false;
        log_printf("tap: netsh interface set interface name=\"%s\" newname=\"%s\"\n", current.c_str(),
                   new_name.c_str());
        int err = netlink_set_alias(int(index), new_name);
        std::string now;
        netdev_conn_name(guid, now, false);
        if (err || now != new_name) {
            log_printf("tap: do_rename(), still have [%s]\n", now.c_str());
            // The user sees the alias: a record without it would be a
            // rename reported that did not happen.
            return false;
        }
    }
    std::string key = netdev_connection_key(guid);
    if (!reg_set_value(reg_root::local_machine, key, "Name", REG_sz, new_name)) {
        log_printf("tap: RegSetValueEx(%s) failed, %d\n", "Name", errno);
        return false;
    }
    return true;
}

bool ensure_tapdev_name()
{
    std::vector<netdev_rec> all;
    if (!list_netdev_win32(all))
        return false;
    // Only adapters with a device record of the product count: a link of
    // another program is never renamed, whatever its kind or name.
    const netdev_rec* chosen = nullptr;
    for (auto& r : all) {
        if (r.component_id != tapdev_component_id)
            continue;
        if (r.conn_name == tapdev_conn_name) {
            if (netdev_tap_name_ours(r.device_id))
                return true;
            chosen = &r;
            break;
        }
        if (r.conn_name.compare(0, strlen(tapdev_conn_name), tapdev_conn_name) == 0)
            continue;
        chosen = &r;
        break;
    }
    if (!chosen)
        return false;
    std::string device = chosen->device_id;
    if (!netdev_tap_name_ours(device)) {
        std::string name = netdev_next_tap_name();
        if (!rename_tapdev_link(device, name))
            return false;
        device = name;
    }
    do_status(device, true);
    rebind(chosen->display_name, "ms_tcpip", true);
    return do_rename(chosen->guid, tapdev_conn_name);
}

void set_mtu(const std::string& conn_name)
{
    log_printf("tap: set mtu on [%s]\n", conn_name.c_str());
    log_printf("tap: netsh interface ipv4 set subinterface \"%s\" mtu=%u store=persistent\n", conn_name.c_str(),
               tapdev_mtu);
    netdev_rec r;
    int err = -1;
    if (netdev_guid_by_desc(conn_name, r))
        err = netlink_set_mtu(r.ifindex, tapdev_mtu);
    if (err)
        log_printf("tap: set mtu failed, rc: [0x%x]\n", unsigned(err < 0 ? -err : err));
}
