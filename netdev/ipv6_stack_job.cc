#include "netdev/ipv6_stack_job.h"

#include "common/log.h"
#include "events/evl.h"
#include "netdev/netdev_conf.h"
#include "platform/worker_thread.h"

#include <cstring>
#include <memory>
#include <set>

namespace {

bool switch_on() { return load_ipv6_stack(); }

// One run of the job: a worker thread that switches IPv6 on and signals the
// loop, which then reports to the callback and frees the run.
class ipv6_job : public evl_cb {
public:
    ipv6_job(evl& loop, netdev_cb* cb) : evl_cb(loop), cb_(cb) {}

    // False when the worker could not be started.
    bool start()
    {
        if (worker_.start([this] { ok_ = switch_on(); }) != 0)
            return false;
        done_.handle = worker_.fd();
        loop().obj_watch(done_);
        return true;
    }

    void on_signal(evl_obj&) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

    netdev_cb* const cb_;

private:
    worker_thread worker_;
    evl_obj done_{this};
    bool ok_ = false; // written by the worker before it signals
};

// The runs that have not reported yet, of every loop; at exit the set goes
// first, waiting for a worker still busy.
std::set<std::unique_ptr<ipv6_job>>& running()
{
    static std::set<std::unique_ptr<ipv6_job>> jobs;
    return jobs;
}

void finish(ipv6_job* job, bool ok)
{
    netdev_cb* cb = job->cb_;
    auto& jobs = running();
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
        if (it->get() == job) {
            jobs.erase(it);
            break;
        }
    cb->on_ipv6_stack_loaded(ok);
}

void ipv6_job::on_signal(evl_obj& reg)
{
    loop().obj_unwatch(reg);
    worker_.join();
    finish(this, ok_);
}

} // namespace

bool netdev_job_load_ipv6_stack(evl& loop, netdev_cb* cb)
{
    if (!cb)
        return switch_on();
    log_printf("vpn: loading IPv6 stack ..\n");
    auto job = std::make_unique<ipv6_job>(loop, cb);
    ipv6_job* run = job.get();
    running().insert(std::move(job));
    if (!run->start()) {
        log_printf("vpn: cannot start the IPv6 job\n");
        finish(run, false);
    }
    return false;
}
