/*
 * Stages binding changes against a snapshot of the adapters and carries them out later in one go.
 * HrGetINetCfg builds the object: it takes the lock if asked, lists the adapters and merges the
 * recorded order with them. After that enable and move_after change only memory, until apply
 * pushes the result to the kernel and the registry. is_enabled asks the kernel where it can answer
 * and the record otherwise, so a staged change does not show there before apply.
 */
#include "netdev/netcfg.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>

#include "common/log.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "platform/ipv6_state.h"
#include "platform/netlink.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

const char* const holder_name = "Tarnell Setup";
constexpr uint32_t lock_wait_ms = 10000;
const char* const device_prefix = "\\Device\\";

bool known(const std::string& component)
{
    auto& all = netcfg_components();
    return std::find(all.begin(), all.end(), component) != all.end();
}

// The bridge link's index, 0 when it does not exist.
int bridge_index()
{
    netlink_link l;
    return netlink_link_by_name(netdev_bridge_link, l) == 0 ? l.index : 0;
}

bool recorded(const netdev_rec& a, const std::string& component, bool& on)
{
    uint32_t v = 0;
    // Without a record "on" is left untouched, so the caller's default stands.
    if (!reg_read_dword(netdev_bindings_key(a.guid), component, v))
        return false;
    on = v != 0;
    return true;
}

bool record(const netdev_rec& a, const std::string& component, bool on)
{
    // The value is four bytes with the lowest first, so enabled is stored as 01 00 00 00.
    std::string v(4, '\0');
    v[0] = on ? 1 : 0;
    return reg_set_value(reg_root::local_machine, netdev_bindings_key(a.guid), component, REG_dword, v);
}

} // namespace

const std::vector<std::string>& netcfg_components()
{
    static const std::vector<std::string> all = {"ms_msclient", "ms_server", "ms_pacer", "ms_implat", "ms_lltdio",
                                                 "ms_rspndr",   "ms_tcpip",  "ms_tcpip6", "ms_bridge"};
    return all;
}

const netdev_rec* netcfg::by_display_name(const std::string& name) const
{
    for (auto& a : adapters_)
        if (a.display_name == name)
            return &a;
    return nullptr;
}

const netdev_rec* netcfg::by_device_id(const std::string& id) const
{
    for (auto& a : adapters_)
        if (a.device_id == id)
            return &a;
    return nullptr;
}

bool netcfg::is_enabled(const netdev_rec& a, const std::string& component) const
{
    if (component == "ms_tcpip6") {
        // A negative answer gives no state, and the record below decides instead.
        int off = ipv6_link_disabled(a.device_id);
        if (off >= 0)
            return off == 0;
    } else if (component == "ms_bridge") {
        netlink_link l;
        int bridge = bridge_index();
        // The bridge index is tested first because 0 is also the master of a link in no bridge; a
        // missing bridge would otherwise make every such link a member.
        return bridge && netlink_link_by_index(a.ifindex, l) == 0 && l.master == bridge;
    }
    // A component that was never recorded counts as enabled.
    bool on = true;
    recorded(a, component, on);
    return on;
}

bool netcfg::enable(const netdev_rec& a, const std::string& component, bool on)
{
    if (!known(component)) {
        log_printf("tap: no binding [%s] on [%s]\n", component.c_str(), a.display_name.c_str());
        return false;
    }
    if (component == "ms_bridge" && on && !bridge_index()) {
        log_printf("tap: bridge link %s does not exist\n", netdev_bridge_link);
        return false;
    }
    // The change holds its own copy of the adapter. Whether the bridge still exists is checked
    // again when the change is made.
    changes_.push_back({a, component, on});
    return true;
}

bool netcfg::move_after(const netdev_rec& a)
{
    auto it = std::find_if(order_.begin(), order_.end(),
                           [&](const std::string& g) { return strcasecmp(g.c_str(), a.guid.c_str()) == 0; });
    if (it == order_.end())
        return false;
    // Copied before the erase, which invalidates the iterator.
    std::string g = *it;
    order_.erase(it);
    order_.push_back(g);
    order_changed_ = true;
    return true;
}

// The link is changed first and the record written only if that worked, so a failed step leaves
// the old record standing. Enabling ms_tcpip adds no addresses, and components without a branch
// here go straight to the record.
bool netcfg::apply_one(const change& c)
{
    const netdev_rec& a = c.adapter;
    int err = 0;
    if (c.component == "ms_tcpip6") {
        if (int e = ipv6_link_disable(a.device_id, !c.on)) {
            log_printf("tap: disable_ipv6 of %s, %d\n", a.device_id.c_str(), e);
            return false;
        }
    } else if (c.component == "ms_tcpip") {
        if (!c.on)
            err = netlink_addr_flush(a.ifindex, AF_INET);
    } else if (c.component == "ms_bridge") {
        int bridge = bridge_index();
        netlink_link l;
        if (c.on && !bridge) {
            log_printf("tap: bridge link %s does not exist\n", netdev_bridge_link);
            return false;
        }
        // When switching off, only a link under this bridge is detached; one that belongs to
        // another bridge keeps its master.
        if (c.on)
            err = netlink_set_master(a.ifindex, bridge);
        else if (bridge && netlink_link_by_index(a.ifindex, l) == 0 && l.master == bridge)
            err = netlink_set_master(a.ifindex, 0);
    }
    if (err) {
        log_printf("tap: %s on %s: %s\n", c.component.c_str(), a.device_id.c_str(), netlink_error_text(err));
        return false;
    }
    return record(a, c.component, c.on);
}

bool netcfg::apply()
{
    bool ok = true;
    // A failure does not stop the changes after it, since apply_one runs before "ok" is looked at.
    // The list is emptied either way, so a failed change has to be staged again.
    for (auto& c : changes_)
        ok = apply_one(c) && ok;
    changes_.clear();
    if (order_changed_) {
        // Each name ends with a NUL and one more NUL closes the list: A and B are stored as
        // \Device\A NUL \Device\B NUL NUL.
        std::string list;
        for (auto& g : order_)
            list += device_prefix + g + '\0';
        list += '\0';
        ok = reg_set_value(reg_root::local_machine, netdev_tcpip_linkage_key, "Bind", REG_multi_sz, list) && ok;
        order_changed_ = false;
    }
    return ok;
}

bool HrGetINetCfg(bool write_lock, std::unique_ptr<netcfg>& out)
{
    out.reset();
    auto cfg = std::make_unique<netcfg>();
    // The lock comes before the listing and the order are read, so that another writer cannot
    // change the order between this read and apply.
    if (write_lock) {
        std::string holder;
        if (!cfg->lock_.acquire(root_path("/run/tarnell-2/netcfg.lock"), lock_wait_ms, holder_name, &holder)) {
            log_printf("tap: AcquireWriteLock() failed\n");
            if (!holder.empty())
                log_printf("tap: the bindings are locked by [%s]\n", holder.c_str());
            return false;
        }
    }
    if (!list_netdev_win32(cfg->adapters_)) {
        log_printf("tap: Initialize() failed\n");
        return false;
    }
    // The recorded order, then whatever it does not hold yet.
    std::string bind;
    if (reg_read_value(netdev_tcpip_linkage_key, "Bind", REG_multi_sz, bind)) {
        size_t pos = 0;
        while (pos < bind.size()) {
            // A last item without its NUL runs to the end of the data. The empty item before the
            // closing NUL lacks the prefix and is skipped.
            size_t end = bind.find('\0', pos);
            if (end == std::string::npos)
                end = bind.size();
            std::string item = bind.substr(pos, end - pos);
            pos = end + 1;
            if (item.compare(0, strlen(device_prefix), device_prefix) != 0)
                continue;
            std::string g = item.substr(strlen(device_prefix));
            // Matching ignores case but stores the adapter's own spelling, which lets the exact
            // std::find catch duplicates here and below. GUIDs of adapters that are no longer
            // listed drop out.
            for (auto& a : cfg->adapters_)
                if (strcasecmp(a.guid.c_str(), g.c_str()) == 0
                    && std::find(cfg->order_.begin(), cfg->order_.end(), a.guid) == cfg->order_.end())
                    cfg->order_.push_back(a.guid);
        }
    }
    for (auto& a : cfg->adapters_)
        if (std::find(cfg->order_.begin(), cfg->order_.end(), a.guid) == cfg->order_.end())
            cfg->order_.push_back(a.guid);
    out = std::move(cfg);
    return true;
}
