#pragma once

// The engine's view of the virtual adapter subsystem: the jobs that the
// session and the requests start on the adapters. The product's form
// (adapter_layer_netdev) runs them on the job queue of netdev/; tests pass
// their own.

#include "netdev/netdev_job.h"
#include "netdev/netdev_rec.h"
#include "tapdev2/tapdev.h"

#include <memory>
#include <string>
#include <vector>

// The IPv6 support level from the adapter layer's answer: 0 the probe
// failed, 1 not supported, 2 supported but not installed, 3 installed.
uint8_t ipv6_support_level(bool probe_ok, uint8_t supported, uint8_t installed);

class adapter_layer {
public:
    virtual ~adapter_layer() = default;
    // Queues the job on `loop` that switches the system's IPv6 stack on and returns
    // false; without a callback it runs at once and returns the result.
    virtual bool load_ipv6_stack(evl& loop, netdev_cb* cb) = 0;
    // The adapter job queue holds or runs a job.
    virtual bool task_busy() = 0;

    // The VPN domains' adapters: the adapter object of a product adapter,
    // and the jobs that install, enable, remove, bridge and bind them, whose
    // results come to `cb` on the loop's thread in the order queued.
    virtual std::unique_ptr<tapdev> make_tap(evl& loop, const std::string& name, bool reset_vdhcp) = 0;
    virtual void add_tapdev(evl& loop, const std::string& name, netdev_cb* cb) = 0;
    virtual void set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb) = 0;
    virtual void del_tapdev(evl& loop, const std::string& name, netdev_cb* cb) = 0;
    virtual void add_bridge(evl& loop, const std::string& name, const std::string& conn, const std::string& bridge,
                            netdev_cb* cb) = 0;
    virtual bool del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb) = 0;
    virtual void set_netcli(evl& loop, const std::string& name, bool enable, netdev_cb* cb) = 0;
    // The system's adapters with IPv4 settings; false when the listing failed.
    virtual bool list_ip4_adapters(std::vector<ip4_adapter>& out) = 0;
    // Every network device with the bridge that holds it; false when the
    // listing failed.
    virtual bool netdev_list(std::vector<netdev_info>& out) = 0;
    // Finds the product's virtual adapter and makes sure that it is
    // enabled, carries IPv4 and is named "Tarnell"; true when it was found
    // and named. Runs on the calling thread.
    virtual bool ensure_tapdev_name() = 0;
    // Keeps the adapter's static routes exactly `routes` (network, mask)
    // through `gateway`; false when the adapter has no address or a route
    // failed. Runs on the calling thread.
    virtual bool setup_routes(const std::string& name, uint32_t gateway,
                              const std::vector<std::pair<uint32_t, uint32_t>>& routes) = 0;
};

class adapter_layer_netdev : public adapter_layer {
public:
    bool load_ipv6_stack(evl& loop, netdev_cb* cb) override;
    bool task_busy() override;
    std::unique_ptr<tapdev> make_tap(evl& loop, const std::string& name, bool reset_vdhcp) override;
    void add_tapdev(evl& loop, const std::string& name, netdev_cb* cb) override;
    void set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb) override;
    void del_tapdev(evl& loop, const std::string& name, netdev_cb* cb) override;
    void add_bridge(evl& loop, const std::string& name, const std::string& conn, const std::string& bridge,
                    netdev_cb* cb) override;
    bool del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb) override;
    void set_netcli(evl& loop, const std::string& name, bool enable, netdev_cb* cb) override;
    bool list_ip4_adapters(std::vector<ip4_adapter>& out) override;
    bool netdev_list(std::vector<netdev_info>& out) override;
    bool ensure_tapdev_name() override;
    bool setup_routes(const std::string& name, uint32_t gateway,
                      const std::vector<std::pair<uint32_t, uint32_t>>& routes) override;
};
