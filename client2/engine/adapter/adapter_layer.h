#pragma once

// The engine's view of the virtual adapter subsystem: the jobs that the
// session and the requests start on the adapters. The product's form
// (adapter_layer_netdev) runs them on the job queue of netdev/; tests pass
// their own.

#include "client2/engine/adapter/adapter.h"

class adapter_layer {
public:
    virtual ~adapter_layer() = default;
    // Queues the job on `loop` that switches the system's IPv6 stack on and returns
    // false; without a callback it runs at once and returns the result.
    virtual bool load_ipv6_stack(evl& loop, netdev_cb* cb) = 0;
    // The adapter job queue holds or runs a job.
    virtual bool task_busy() = 0;
    // Finds the product's virtual adapter and makes sure that it is
    // enabled, carries IPv4 and is named "Tarnell"; true when it was found
    // and named. Runs on the calling thread.
    virtual bool ensure_tapdev_name() = 0;
};

class adapter_layer_netdev : public adapter_layer {
public:
    bool load_ipv6_stack(evl& loop, netdev_cb* cb) override;
    bool task_busy() override;
    bool ensure_tapdev_name() override;
};
