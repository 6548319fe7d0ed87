/*
 * Watches the worker thread's descriptor beside a limit timer; expiry leaves the watch in place,
 * so on_finished still follows.
 */
#include "events/worker_job.h"

bool worker_job::start(uint32_t limit_ms)
{
    if (worker_.start([this] { run(); }) != 0)
        return false;
    done_.handle = worker_.fd();
    evl_obj_watch(done_);
    limit_.interval = limit_ms;
    evl_timer_set(limit_);
    return true;
}

void worker_job::on_timer(evl_timer& t)
{
    evl_timer_cancel(t);
    on_time_limit();
}

void worker_job::on_signal(evl_obj& reg)
{
    evl_obj_unwatch(reg);
    // Without this, the limit could still fire after on_finished.
    evl_timer_cancel(limit_);
    worker_.join();
    on_finished();
}
