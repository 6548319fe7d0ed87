#pragma once

// A blocking job (a name lookup, a proxy discovery) on a short-lived worker
// thread of its own, with a time limit, whose end the loop hears.
//
// `run` runs on the worker thread and touches only the job's own result
// fields. Everything else is on the loop thread: `on_time_limit` when the
// limit passes before the thread ends (the thread cannot be stopped inside
// its system call, so it runs on, and the job must not read or change the
// result fields there), and `on_finished` once the thread has ended and been
// joined, with or without a time limit before it; only then are the result
// fields the loop's. `on_finished` may delete the job: it is the last call.
//
// Owned by the thread of the loop the job is bound to; the owner deletes the
// job only in or after `on_finished` (deleting a job whose thread runs would
// wait for it).

#include "events/evl.h"
#include "platform/worker_thread.h"

#include <cstdint>

class worker_job : public evl_cb {
public:
    // The loop that hears the end and the time limit.
    explicit worker_job(evl& loop) : evl_cb(loop) {}

    // Starts the thread and the limit. False when no thread could be
    // started: then nothing runs and nothing will be called.
    bool start(uint32_t limit_ms);

    void on_signal(evl_obj& reg) final;
    void on_event(evl_sock&, uint32_t) final {}
    void on_timer(evl_timer& t) final;

protected:
    ~worker_job() override = default;

    virtual void run() = 0;
    virtual void on_time_limit() = 0;
    virtual void on_finished() = 0;

private:
    worker_thread worker_;
    evl_obj done_{this};
    evl_timer limit_{this};
};
