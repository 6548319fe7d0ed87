#pragma once

// The binding store: which protocols, services and filters are bound above
// each adapter, and TCP/IP's binding order. Every adapter has the same
// bindings (`netcfg_components`), each enabled or disabled. Three have real
// effects on the adapter's link:
//   "ms_tcpip6"  IPv6 on the link: its disable_ipv6 switch
//   "ms_tcpip"   unbinding removes the link's IPv4 addresses
//   "ms_bridge"  the link is a member of the layer's bridge link
//                (netdev_bridge_link); it cannot be enabled while that
//                bridge does not exist
// The others and the binding order are kept as records (netdev_reg.h).
//
// Changes are staged with `enable` and `move_after` and made by `apply`.
// Writers hold the store's write lock (a lock file in the root's
// run/tarnell-2 folder, shared with every program that changes bindings)
// for as long as the object lives.

#include <memory>
#include <string>
#include <vector>

#include "netdev/netdev_rec.h"
#include "platform/lock_file.h"

// The kernel name of the bridge link that the layer's bridges use.
inline constexpr const char* netdev_bridge_link = "tnlbr0";

// The components bound above every adapter, in binding-path order.
const std::vector<std::string>& netcfg_components();

class netcfg {
public:
    // The adapters, in listing order.
    const std::vector<netdev_rec>& adapters() const { return adapters_; }
    // The first adapter with that display name or device instance id.
    const netdev_rec* by_display_name(const std::string& name) const;
    const netdev_rec* by_device_id(const std::string& id) const;

    bool is_enabled(const netdev_rec& adapter, const std::string& component) const;
    // Stages the change. False (logged) when it cannot be made: an unknown
    // component or, for "ms_bridge", no bridge link.
    bool enable(const netdev_rec& adapter, const std::string& component, bool on);

    // The adapters' GUIDs in TCP/IP's binding order: the recorded order,
    // then adapters it does not hold yet in listing order.
    const std::vector<std::string>& tcpip_order() const { return order_; }
    // Moves the adapter's TCP/IP binding behind all others.
    bool move_after(const netdev_rec& adapter);

    // Makes the staged changes in order; true when every one went through.
    bool apply();

private:
    friend bool HrGetINetCfg(bool write_lock, std::unique_ptr<netcfg>& out);

    struct change {
        netdev_rec adapter;
        std::string component;
        bool on;
    };

    bool apply_one(const change& c);

    std::vector<netdev_rec> adapters_;
    std::vector<std::string> order_;
    bool order_changed_ = false;
    std::vector<change> changes_;
    lock_file lock_;
};

// Lists the adapters into a new store; with `write_lock` first takes the
// write lock, waiting at most 10 seconds. On failure logs "tap: %s failed"
// with the step and returns false.
bool HrGetINetCfg(bool write_lock, std::unique_ptr<netcfg>& out);
