/*
 * Writes the adapters' TCP/IP and driver values to the registry and changes which network
 * components are bound to them. The value setters find the adapter, derive its key and write or
 * delete there; the gateway setter also adds or removes an IPv6 route in the kernel. The binding
 * functions share one pattern: open the binding store for writing, pick the adapters, stage
 * changes with enable or move_after, and let apply_changes commit them.
 */
#include "netdev/tap_registry.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <vector>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/device_record.h"
#include "netdev/netcfg.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "platform/netlink.h"
#include "platform/os_version.h"
#include "platform/registry.h"

namespace {

// Result codes as the binding store's callers log them.
constexpr uint32_t S_ok = 0;
constexpr uint32_t S_false = 1;
constexpr uint32_t E_fail = 0x80004005;

uint32_t hr(bool ok) { return ok ? S_ok : E_fail; }

// A failed write is logged and otherwise goes unnoticed unless the caller passes `ok`.
void set_logged(const std::string& key, const char* name, uint32_t type, const std::string& data, bool* ok = nullptr)
{
    bool done = reg_set_value(reg_root::local_machine, key, name, type, data);
    if (!done)
        log_printf("tap: RegSetValueEx(%s) failed, %d\n", name, errno);
    if (ok)
        *ok = done;
}

// The IPv6 default route through the virtual networks' gateway for `gw`.
netlink_route gw_route(uint32_t index, uint32_t gw)
{
    // The gateway is the twelve prefix bytes plus four from `gw`, high byte first: 0x0A010203 adds
    // 0A 01 02 03, which makes the 16 bytes of an IPv6 address. It is marked on-link so that the
    // kernel accepts it without another route that reaches it. win32_set_gw_tapdev looks for the
    // same metric when it removes the route, so the two must agree.
    netlink_route r;
    r.family = AF_INET6;
    r.gateway.assign(reinterpret_cast<const char*>(vpn_ip6_prefix), sizeof vpn_ip6_prefix);
    r.gateway += {char(gw >> 24), char(gw >> 16), char(gw >> 8), char(gw)};
    r.index = int(index);
    r.priority = tapdev_gw_metric;
    r.onlink = true;
    return r;
}

bool in_vpn_prefix(const std::string& addr)
{
    // The length test keeps memcmp within the string and turns away routes without a gateway.
    return addr.size() == 16 && memcmp(addr.data(), vpn_ip6_prefix, sizeof vpn_ip6_prefix) == 0;
}

// The table entries of set_bridge_bindings: which adapters (1 product,
// 2 other) a component applies to.
struct masked {
    const char* id;
    unsigned mask;
};
const masked bridge_table[] = {{"ms_bridge", 3}};
// ms_tcpip6 carries just the bit for other adapters. IPv6 is kept off product adapters by
// add_tapdev and rebind_tcpip6, and leaving a bridge must not switch it on again.
const masked protocol_table[] = {{"ms_tcpip", 3}, {"ms_pppoe", 3}, {"ms_netmon", 3}, {"ms_lltdio", 3},
                                 {"ms_rspndr", 3}, {"ms_wfplwf", 3}, {"ms_tcpip6", 2}};
const char* const scheduler_table[] = {"ms_psched", "ms_pacer"};

// Makes the staged changes when there are any.
bool apply_changes(netcfg& cfg, bool changed)
{
    // False means either that nothing was staged or that the apply failed; the answer does not
    // tell which.
    if (!changed)
        return false;
    bool ok = cfg.apply();
    log_printf("tap: pnc->Apply() %08x\n", hr(ok));
    return ok;
}

template <size_t N>
bool in_table(const masked (&t)[N], const std::string& id, unsigned mask)
{
    // An entry applies when it shares a bit with `mask`: for a product adapter ms_tcpip gives 3 &
    // 1 = 1, ms_tcpip6 gives 2 & 1 = 0.
    for (auto& e : t)
        if (id == e.id && (e.mask & mask))
            return true;
    return false;
}

} // namespace

bool win32_config_tapdev(const std::string& display_name)
{
    log_printf("tap: win32_config_tapdev(%s) ..\n", display_name.c_str());
    netdev_rec r;
    if (!netdev_by_display_name(display_name, r)) {
        log_printf("tap: unknown device\n");
        return false;
    }
    std::string key = netdev_tcpip_key(r.guid);
    const struct {
        const char* name;
        uint32_t value;
    } values[] = {{"EnableDHCP", 1}, {"IPAutoconfigurationEnabled", 0}, {"DisableDynamicUpdate", 1},
                  {"RegistrationEnabled", 0}};
    for (auto& v : values)
        set_logged(key, v.name, REG_dword, reg_dword_data(v.value));
    return true;
}

bool get_tap_dhcp_enabled(const std::string& guid, uint8_t& enabled)
{
    // `enabled` is left untouched when the GUID is malformed or the value cannot be read, so
    // callers must look at the answer first.
    uint32_t v = 0;
    if (!netdev_guid_valid(guid) || !reg_read_dword(netdev_tcpip_key(guid), "EnableDHCP", v))
        return false;
    enabled = v != 0;
    return true;
}

bool win32_set_gw_tapdev(const std::string& display_name, const std::optional<std::string>& gateway)
{
    log_printf("tap: win32_set_gw_tapdev, [%s], [%s] ..\n", display_name.c_str(), gateway ? gateway->c_str() : "");
    uint32_t gw = 0;
    // Parsed ahead of the lookup and the writes, so a bad address changes nothing.
    if (gateway && !ip4_from_text(*gateway, gw)) {
        log_printf("tap: gateway [%s] is not an IPv4 address\n", gateway->c_str());
        return false;
    }
    netdev_rec r;
    if (!netdev_by_display_name(display_name, r)) {
        log_printf("tap: unknown device\n");
        return false;
    }
    log_printf("tap: found dev: [%s]\n", r.guid.c_str());
    uint32_t index = 0;
    if (!GetAdapterIndexByGuid(r.guid, index)) {
        log_printf("tap: adapter index not found\n");
        return false;
    }
    std::string key = netdev_tcpip_key(r.guid);
    log_printf("tap: opened registry key: [%s]\n", key.c_str());
    // With a gateway this follows the route alone: a registry value that cannot be written is
    // logged and does not make the call fail.
    bool ok = true;
    if (gateway) {
        bool set = false;
        // A multi-string ends each string with a zero byte and the list with one more, hence the
        // two.
        set_logged(key, "DefaultGateway", REG_multi_sz, *gateway + '\0' + '\0', &set);
        log_printf("tap: set ipv4 default gw: [%s], res: [%d]\n", gateway->c_str(), set ? 1 : 0);
        int err = netlink_route_add(gw_route(index, gw));
        // A route that is already there is as good as a new one, so setting the same gateway twice
        // succeeds.
        if (err && !netlink_error_exists(err)) {
            log_printf("tap: could not set ipv6 default route\n");
            log_printf("tap: %s\n", netlink_error_text(err));
            ok = false;
        }
        set_logged(key, "InterfaceMetric", REG_dword, reg_dword_data(tapdev_gw_metric), &set);
        log_printf("tap: set ipv4 metric: [%d], res: [%d]\n", int(tapdev_gw_metric), set ? 1 : 0);
        return ok;
    }
    // Without a gateway every default route of ours through the adapter
    // goes, whatever gateway it had; the recorded gateway goes with it.
    std::vector<netlink_route> routes;
    int removed = 0;
    if (netlink_routes(AF_INET6, routes) == 0) {
        for (auto& rt : routes) {
            // All four tests must hold, which spares default routes with another adapter, metric
            // or gateway prefix.
            if (rt.dst_len == 0 && rt.index == int(index) && rt.priority == tapdev_gw_metric
                && in_vpn_prefix(rt.gateway)) {
                netlink_route del = rt;
                if (netlink_route_del(del) == 0)
                    ++removed;
            }
        }
    }
    // Also reached when the routes could not be read. The recorded values below are deleted
    // regardless.
    if (!removed) {
        log_printf("tap: could not set ipv6 default route\n");
        ok = false;
    }
    reg_delete_value(reg_root::local_machine, key, "DefaultGateway");
    bool del = reg_delete_value(reg_root::local_machine, key, "InterfaceMetric");
    if (!del)
        log_printf("tap: RegDeleteValue(%s) failed, %d\n", "InterfaceMetric", errno);
    log_printf("tap: del ipv4 metric, res: [%d]\n", del ? 1 : 0);
    return ok;
}

bool win32_set_hw_tapdev(const std::string& conn_name, const std::optional<std::string>& address)
{
    log_printf("tap: win32_set_hw_tapdev(%s) ..\n", conn_name.c_str());
    netdev_rec r;
    if (!netdev_guid_by_desc(conn_name, r)) {
        log_printf("tap: unknown device\n");
        return false;
    }
    auto key = open_netdev_driver_key(r.device_id);
    if (!key)
        return false;
    if (address) {
        // Stored as given; the text is checked and put on the link when do_status enables the
        // adapter.
        if (!reg_set_value(reg_root::local_machine, *key, "NetworkAddress", REG_sz, *address)) {
            log_printf("tap: RegSetValueEx(%s) failed, %d\n", "NetworkAddress", errno);
            return false;
        }
        return true;
    }
    uint32_t type = 0;
    std::string old;
    // A value that cannot be read is not deleted either. Both cases are logged with the fixed code
    // 2, and the call still succeeds, so forgetting twice is fine.
    if (!reg_get_value(reg_root::local_machine, *key, "NetworkAddress", type, old, false)
        || !reg_delete_value(reg_root::local_machine, *key, "NetworkAddress"))
        log_printf("tap: RegDeleteValue(%s) failed, %d\n", "NetworkAddress", 2);
    return true;
}

bool rebind(const std::string& display_name, const std::string& component, bool enable, uint8_t* was_enabled)
{
    log_printf("tap: rebind(%s, %s, %d)\n", display_name.c_str(), component.c_str(), enable ? 1 : 0);
    // Set first so that the caller has a defined state on the early returns and for an unknown
    // component.
    if (was_enabled)
        *was_enabled = 0;
    std::unique_ptr<netcfg> cfg;
    if (!HrGetINetCfg(true, cfg))
        return false;
    const netdev_rec* adapter = cfg->by_display_name(display_name);
    if (!adapter) {
        log_printf("tap: (%s) not found\n", display_name.c_str());
        return false;
    }
    bool changed = false;
    for (auto& c : netcfg_components()) {
        if (c != component)
            continue;
        bool on = cfg->is_enabled(*adapter, c);
        log_printf("tap: pncbp->IsEnabled() %08x\n", on ? S_ok : S_false);
        if (was_enabled)
            *was_enabled = on ? 1 : 0;
        // When the binding is already as wanted, nothing is staged and the function answers false.
        if (on != enable) {
            changed = cfg->enable(*adapter, c, enable);
            log_printf("tap: pncbp->Enable() %08x\n", hr(changed));
        }
        break;
    }
    return apply_changes(*cfg, changed);
}

bool resort_tapdev(const std::optional<std::string>& display_name)
{
    log_printf("tap: resort_tapdev(%s, %d)\n", display_name ? display_name->c_str() : "(null)", 0);
    std::unique_ptr<netcfg> cfg;
    if (!HrGetINetCfg(true, cfg)) {
        log_printf("tap: HrGetINetCfg() failed\n");
        return false;
    }
    int moved = 0;
    // A copy from before the moves, since each move changes the store's order. With A, P1, B, P2
    // and no name given, moving P1 and then P2 to the end gives A, B, P1, P2, so the product
    // adapters keep their order among themselves.
    std::vector<std::string> order = cfg->tcpip_order();
    for (auto& g : order) {
        const netdev_rec* a = nullptr;
        for (auto& r : cfg->adapters())
            if (r.guid == g)
                a = &r;
        if (!a)
            continue;
        bool chosen = display_name ? a->display_name == *display_name : a->component_id == tapdev_component_id;
        if (!chosen)
            continue;
        bool ok = cfg->move_after(*a);
        log_printf("tap: MoveAfter(%s) %08x\n", a->display_name.c_str(), hr(ok));
        moved += ok;
        if (display_name)
            break;
    }
    return apply_changes(*cfg, moved > 0);
}

bool set_bridge_bindings(const std::string& device_id, bool joining)
{
    os_version_info os;
    os_version_get(os);
    return set_bridge_bindings(device_id, joining, os);
}

// For a product adapter on a version other than 6.1 with a saved "QoS.State" of 1, joining
// switches ms_bridge on, ms_tcpip and the other protocols of its mask off, and ms_psched and
// ms_pacer on. Leaving turns each of these round.
bool set_bridge_bindings(const std::string& device_id, bool joining, const os_version_info& os)
{
    log_printf("tap: bridge[%s, %d]\n", device_id.c_str(), joining ? 1 : 0);
    std::unique_ptr<netcfg> cfg;
    if (!HrGetINetCfg(true, cfg))
        return false;
    const netdev_rec* adapter = cfg->by_device_id(device_id);
    if (!adapter) {
        log_printf("tap: [%s] not found\n", device_id.c_str());
        return false;
    }
    bool product = adapter->component_id == tapdev_component_id;
    unsigned mask = product ? 1 : 2;
    bool win61 = os.major == 6 && os.minor == 1;
    // Tells whether the scheduler components are touched. On 6.1 they are, off when joining and on
    // when leaving. Elsewhere a product adapter has them switched off when leaving, and switched
    // on when joining if "QoS.State" is nonzero; without that value joining leaves them alone.
    // Other adapters keep theirs.
    bool scheduler = win61;
    if (!win61 && product) {
        scheduler = !joining;
        uint32_t qos = 0;
        auto key = open_netdev_driver_key(adapter->device_id);
        if (joining && key && reg_read_dword(*key, "QoS.State", qos))
            scheduler = qos != 0;
    }
    int changed = 0;
    // Components in none of the tables keep their binding. A refused change does not stop the
    // rest, and one accepted change is enough to apply.
    for (auto& c : netcfg_components()) {
        bool value;
        if (in_table(bridge_table, c, mask))
            value = joining;
        else if (in_table(protocol_table, c, mask))
            value = !joining;
        else if (scheduler && (c == scheduler_table[0] || c == scheduler_table[1]))
            value = win61 ? !joining : joining;
        else
            continue;
        bool ok = cfg->enable(*adapter, c, value);
        log_printf("tap: pncbp->Enable[%s, %d] %08x\n", c.c_str(), value ? 1 : 0, hr(ok));
        changed += ok;
    }
    return apply_changes(*cfg, changed > 0);
}

bool rebind_tcpip6()
{
    log_printf("tap: rebind(%s, %d)\n", "ms_tcpip6", 0);
    std::unique_ptr<netcfg> cfg;
    if (!HrGetINetCfg(true, cfg))
        return false;
    bool changed = false;
    for (auto& a : cfg->adapters()) {
        // Adapters with IPv6 already off are passed over, so with nothing to switch the answer is
        // false.
        if (a.component_id != tapdev_component_id || !cfg->is_enabled(a, "ms_tcpip6"))
            continue;
        log_printf("tap: pncbp->IsEnabled() %08x\n", S_ok);
        bool ok = cfg->enable(a, "ms_tcpip6", false);
        log_printf("tap: pncbp->Enable() %08x\n", hr(ok));
        changed = changed || ok;
    }
    return apply_changes(*cfg, changed);
}
