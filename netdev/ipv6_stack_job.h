#pragma once

// The adapter subsystem's job that installs the system's IPv6 stack, which
// here means switching IPv6 on in the engine's network namespace
// (platform/ipv6_state.h). Declared with the engine's view of the adapter
// subsystem (client2/engine/adapter/adapter.h):
//
//   bool netdev_job_load_ipv6_stack(netdev_cb* cb);
//
// With a callback the switch runs on a worker thread of its own and the
// function returns false; the callback's on_ipv6_stack_loaded comes later
// on the thread that turns the process's loop (evl_default), with whether
// the switch worked (or before the function returns, with false, when the
// worker could not be started).
// The callback must outlive the job; the engine, the only caller, lives as
// long as the process. Without a callback the switch runs at once on the
// calling thread and the function returns whether it worked.

#include "client2/engine/adapter/adapter.h"
