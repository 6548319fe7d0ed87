#pragma once

// The adapter subsystem's job that installs the system's IPv6 stack, which
// here means switching IPv6 on in the engine's network namespace
// (platform/ipv6_state.h). It is the job queue's JOB_load_ipv6_stack
// (netdev_job.h).

#include "netdev/netdev_job.h"

// With a callback the job is queued and the function returns false; the
// callback's on_load_ipv6_stack comes later on the thread that turns
// `loop`, with whether the switch worked (or before the function returns,
// with false, when the worker could not be started). Without a callback
// the switch runs at once on the calling thread and the function returns
// whether it worked.
bool netdev_job_load_ipv6_stack(evl& loop, netdev_cb* cb);
