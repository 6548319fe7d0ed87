#pragma once

// The adapter subsystem's job that installs the system's IPv6 stack, which
// here means switching IPv6 on in the engine's network namespace
// (platform/ipv6_state.h).

#include "netdev/netdev_cb.h"

class evl;

// With a callback the switch runs on a worker thread of its own and the
// function returns false; the callback's on_ipv6_stack_loaded comes later
// on the thread that turns `loop`, with whether the switch worked (or before
// the function returns, with false, when the worker could not be started).
// The callback must outlive the job. Without a callback the switch runs at
// once on the calling thread and the function returns whether it worked.
// Called on the thread of `loop`; the list of running jobs is process-wide
// and not locked, so every loop that starts jobs is turned by one thread.
bool netdev_job_load_ipv6_stack(evl& loop, netdev_cb* cb);
