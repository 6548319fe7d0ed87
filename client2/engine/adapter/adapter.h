#pragma once

// The engine's side of the adapter subsystem's jobs.

class netdev_cb {
public:
    virtual ~netdev_cb() = default;
    // The IPv6 stack job ended (its only callback).
    virtual void on_ipv6_stack_loaded(bool ok) = 0;
};

// Queues the job that switches the system's IPv6 stack on and returns false;
// without a callback it runs at once and returns the result.
bool netdev_job_load_ipv6_stack(netdev_cb* cb);
