// The product's adapter layer: the job queue of netdev/.

#include "client2/engine/adapter/adapter_layer.h"

#include "common/log.h"

bool adapter_layer_netdev::load_ipv6_stack(evl& loop, netdev_cb* cb) { return netdev_job_load_ipv6_stack(loop, cb); }
bool adapter_layer_netdev::task_busy() { return tapdev_task_busy(); }

bool adapter_layer_netdev::ensure_tapdev_name()
{
    // The adapter is made under its final name when it is installed; the
    // first-start naming of an adapter that an installer made is not here.
    log_printf("amn: naming the installed adapter is not built\n");
    return false;
}
