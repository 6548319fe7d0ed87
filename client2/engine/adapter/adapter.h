#pragma once

// What the engine core needs of the virtual adapter subsystem: the engine's
// side of adapter events and jobs, and the process-wide adapter job queue.

class netdev_cb {
public:
    virtual ~netdev_cb() = default;
    // The IPv6 stack job ended (its only callback).
    virtual void on_ipv6_stack_loaded(bool ok) = 0;
};

// Queues the job that switches the system's IPv6 stack on and returns false;
// without a callback it runs at once and returns the result.
bool netdev_job_load_ipv6_stack(netdev_cb* cb);

// The adapter job queue holds or runs a job.
bool tapdev_task_busy();
