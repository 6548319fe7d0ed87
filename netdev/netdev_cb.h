#pragma once

// The adapter subsystem's callback interface: what its jobs report to their
// owner (the engine). Calls come on the thread of the loop the job was
// started on; the owner outlives the jobs it starts.

class netdev_cb {
public:
    virtual ~netdev_cb() = default;
    // The IPv6 stack job ended, with whether the switch worked.
    virtual void on_ipv6_stack_loaded(bool ok) = 0;
};
