#pragma once

// The computer-name lookup (client2/ui/desktop/computer_name.h) on a worker thread
// of its own, since the resolver can take seconds; the answer is handed to
// the GUI thread. One lookup at a time. Destroying the job waits for a
// lookup that still runs (the resolver bounds it). GUI thread only.

#include "platform/worker_thread.h"

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

class computer_name_job final {
public:
    using done_fn = std::function<void(const std::string& name)>;
    using lookup_fn = std::function<std::string()>;

    // `lookup` runs on the worker (the tests give their own).
    explicit computer_name_job(lookup_fn lookup);
    ~computer_name_job();

    // Starts a lookup; `done` is called on the GUI thread with its answer.
    // False, nothing started, while one runs or when no thread starts.
    bool start(done_fn done);
    bool running() const { return notifier_ != nullptr; }

private:
    void finish();

    lookup_fn lookup_;
    done_fn done_;
    worker_thread worker_;
    std::string result_; // written by the worker before it signals
    std::unique_ptr<QSocketNotifier> notifier_;
};
