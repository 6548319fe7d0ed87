#pragma once

// The adapter job queue. Installing, enabling and bridging adapters takes
// seconds, so the engine runs such work as jobs: one at a time, in the order
// queued, each on a worker thread of its own, with the result reported on
// the loop thread through the requester's netdev_cb. Every entry operation
// also runs at once on the calling thread, returning its result, when it is
// given no callback.
//
// The queue is process-wide and used from one loop thread only: queueing
// with a callback, the completions and tapdev_task_busy all happen there.

#include <cstdint>
#include <functional>
#include <string>

#include "netdev/netdev_cb.h"

class evl;
class worker_thread;

enum : uint32_t {
    JOB_unknown = 0,
    JOB_add_tapdev = 1,
    JOB_set_tapdev = 2,
    JOB_del_tapdev = 3,
    JOB_add_bridge = 4,
    JOB_del_bridge = 5,
    JOB_set_netcli = 6,
    JOB_load_ipv6_stack = 7,
};

// "JOB_add_tapdev" and so on; "?!" for a kind outside the table.
const char* netdev_job_name(uint32_t op);

// One job, copied into the queue and into the runner.
struct netdev_job {
    netdev_cb* cb = nullptr; // not owned
    uint32_t op = JOB_unknown;
    std::string name;   // the adapter's connection name
    uint8_t flag = 0;   // up (set_tapdev) or bind (set_netcli)
    std::string conn;   // add_bridge: the LAN connection
    std::string bridge; // add_bridge (in/out) and del_bridge: the bridge's name
    uint8_t result = 0; // written by the worker
};

// The operations the jobs run, a seam for tests; called on the worker
// threads, one at a time.
class netdev_job_ops {
public:
    virtual ~netdev_job_ops() = default;
    virtual bool add_tapdev(const std::string& name);
    virtual bool set_tapdev(const std::string& name, bool up);
    virtual bool del_tapdev(const std::string& name);
    virtual bool add_bridge(const std::string& name, const std::string& conn, std::string& bridge);
    virtual bool del_bridge(const std::string& name, const std::string& bridge);
    virtual bool set_netcli(const std::string& name, bool bind);
    virtual bool load_ipv6_stack();
    // Starts a job's thread: 0 or an errno value.
    virtual int start_thread(worker_thread& worker, std::function<void()> fn);
};

// Puts other operations in (nullptr: the adapter layer's own) and the
// engine's bridge setting (Priv.DisableBridge2) for the bridge jobs. Only
// while the queue is idle.
void netdev_job_set_ops(netdev_job_ops* ops);
void netdev_job_set_disable_bridge2(bool disable);

// A job runs or waits.
bool tapdev_task_busy();

// Starts the job at once when none runs (true); otherwise queues a copy
// behind the others (false).
bool netdev_job_queue(evl& loop, const netdev_job& job);

// With a callback each queues its job and returns false; without one it
// runs the operation at once and returns its result.
bool netdev_job_add_tapdev(evl& loop, const std::string& name, netdev_cb* cb);
bool netdev_job_set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb);
bool netdev_job_del_tapdev(evl& loop, const std::string& name, netdev_cb* cb);
// Without a callback `bridge` is rewritten in place.
bool netdev_job_add_bridge(evl& loop, const std::string& name, const std::string& conn, std::string& bridge,
                           netdev_cb* cb);
bool netdev_job_del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb);
