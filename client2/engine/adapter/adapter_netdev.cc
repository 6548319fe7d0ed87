// The product's adapter layer: the job queue of netdev/.

#include "client2/engine/adapter/adapter_layer.h"

bool adapter_layer_netdev::load_ipv6_stack(evl& loop, netdev_cb* cb) { return netdev_job_load_ipv6_stack(loop, cb); }
bool adapter_layer_netdev::task_busy() { return tapdev_task_busy(); }
