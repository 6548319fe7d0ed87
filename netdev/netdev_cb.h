#pragma once

// The adapter subsystem's callback interface: what its jobs report to their
// owner (the engine, a virtual network). Calls come on the thread of the
// loop the job was queued on; the owner outlives the jobs it queues. Every
// slot does nothing unless overridden, so an owner takes only what it asks
// for.

#include <string>

class netdev_cb {
public:
    virtual ~netdev_cb() = default;
    virtual void on_add_tapdev(const std::string& /*name*/, bool /*ok*/) {}
    virtual void on_set_tapdev(const std::string& /*name*/, bool /*up*/, bool /*ok*/) {}
    virtual void on_del_tapdev(const std::string& /*name*/, bool /*ok*/) {}
    // `bridge`: the bridge's name as the operation left it.
    virtual void on_add_bridge(const std::string& /*name*/, bool /*ok*/, const std::string& /*bridge*/) {}
    virtual void on_del_bridge(const std::string& /*name*/, bool /*ok*/) {}
    virtual void on_set_netcli(const std::string& /*name*/, bool /*bind*/, bool /*ok*/) {}
    virtual void on_load_ipv6_stack(bool /*ok*/) {}
};
