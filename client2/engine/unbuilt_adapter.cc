// The virtual adapter's job queue is not built yet: it never holds a job.

#include "client2/engine/adapter.h"
#include "client2/engine/unbuilt.h"

bool netdev_job_load_ipv6_stack(netdev_cb*)
{
    UNBUILT("vpn", "the IPv6 installation job");
    return false;
}

bool tapdev_task_busy() { return false; }
