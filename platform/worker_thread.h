#pragma once

// A short-lived worker thread for blocking work (a name lookup, a proxy
// discovery), which tells the event loop that it has ended through a
// waitable event: the loop watches `fd()` and, once it is signalled, calls
// `join()` and reads what the job left behind. The job touches only its own
// data; it must not call into loop objects.
//
// The thread installs the process's crash hooks for itself before the job
// runs, so a crash inside a system library still gets its crash record.
//
// Owned by the loop thread. Destroying a worker whose thread still runs
// waits for it.

#include "platform/waitable_event.h"

#include <functional>
#include <thread>

class worker_thread {
public:
    worker_thread() = default;
    ~worker_thread();
    worker_thread(const worker_thread&) = delete;
    worker_thread& operator=(const worker_thread&) = delete;

    // Starts `job` on a new thread (default stack size). Returns 0, or the
    // errno of the event or the thread; then nothing runs and nothing will be
    // signalled.
    int start(std::function<void()> job);

    // Readable once the job has returned.
    int fd() const { return done_.fd(); }
    bool done() const { return done_.is_set(); }

    // Waits for the thread to end; after the signal that is at once.
    void join();

private:
    waitable_event done_;
    std::thread thread_;
};
