#pragma once

// The engine's side of the adapter subsystem's jobs (netdev/netdev_cb.h,
// with the jobs beside it).

#include "netdev/ipv6_stack_job.h"
