// The product's adapter layer: the job queue of netdev/ and the TAP
// adapters of tapdev2/.

#include "client2/engine/adapter/adapter_layer.h"

#include "netdev/ipv6_stack_job.h"
#include "netdev/netdev_conf.h"
#include "netdev/netdev_list.h"
#include "netdev/tap_state.h"
#include "tapdev2/tap_win32.h"

// The order of the tests decides: a failed probe makes the other two values irrelevant, and
// installed counts only when supported is nonzero, so (true, 0, 1) gives 1 and (true, 1, 0) gives
// 2.
uint8_t ipv6_support_level(bool probe_ok, uint8_t supported, uint8_t installed)
{
    if (!probe_ok)
        return 0;
    if (!supported)
        return 1;
    return installed ? 3 : 2;
}

bool adapter_layer_netdev::load_ipv6_stack(evl& loop, netdev_cb* cb) { return netdev_job_load_ipv6_stack(loop, cb); }
bool adapter_layer_netdev::task_busy() { return tapdev_task_busy(); }

std::unique_ptr<tapdev> adapter_layer_netdev::make_tap(evl& loop, const std::string& name, bool reset_vdhcp)
{
    // The object is only constructed here; init is left to the caller, who owns it.
    return std::make_unique<tap_win32>(name, reset_vdhcp, loop);
}

void adapter_layer_netdev::add_tapdev(evl& loop, const std::string& name, netdev_cb* cb)
{
    netdev_job_add_tapdev(loop, name, cb);
}

void adapter_layer_netdev::set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb)
{
    netdev_job_set_tapdev(loop, name, up, cb);
}

void adapter_layer_netdev::del_tapdev(evl& loop, const std::string& name, netdev_cb* cb)
{
    netdev_job_del_tapdev(loop, name, cb);
}

void adapter_layer_netdev::add_bridge(evl& loop, const std::string& name, const std::string& conn,
                                      const std::string& bridge, netdev_cb* cb)
{
    // The job call gets a local copy, so nothing it does to the string can reach the caller's
    // const name.
    std::string b = bridge;
    netdev_job_add_bridge(loop, name, conn, b, cb);
}

bool adapter_layer_netdev::del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb)
{
    // Unlike add_bridge, this hands back the job call's bool, so the caller has an answer at once.
    return netdev_job_del_bridge(loop, name, bridge, cb);
}

void adapter_layer_netdev::set_netcli(evl& loop, const std::string& name, bool enable, netdev_cb* cb)
{
    // The job is filled in by hand and queued last, once every field is set; fields not named here
    // keep what netdev_job gives them.
    netdev_job job;
    job.cb = cb;
    job.op = JOB_set_netcli;
    job.name = name;
    job.flag = enable ? 1 : 0;
    netdev_job_queue(loop, job);
}

// The leading :: is needed here and in the calls below: without it the name would find the member
// itself, which would call itself without end.
bool adapter_layer_netdev::list_ip4_adapters(std::vector<ip4_adapter>& out) { return ::list_ip4_adapters(out); }
bool adapter_layer_netdev::netdev_list(std::vector<netdev_info>& out) { return ::netdev_list(out); }
bool adapter_layer_netdev::ensure_tapdev_name() { return ::ensure_tapdev_name(); }

bool adapter_layer_netdev::setup_routes(const std::string& name, uint32_t gateway,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& routes)
{
    return ::setup_routes(name, gateway, routes);
}
