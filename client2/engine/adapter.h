#pragma once

// What the engine core needs of the virtual adapter subsystem: the engine's
// side of adapter events and jobs (netdev/netdev_cb.h, with the jobs beside
// it), and the process-wide adapter job queue.

#include "netdev/ipv6_stack_job.h"

// The adapter job queue holds or runs a job.
bool tapdev_task_busy();
