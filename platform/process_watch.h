#pragma once

// Watching a process that is not our child (the watchdog watches the
// program it escorts): a pidfd, which turns readable when the process ends
// and through which a signal reaches exactly that process, never a later
// one that reused its id.
//
// One owner; not copyable.

class process_watch {
public:
    process_watch() = default;
    ~process_watch();
    process_watch(const process_watch&) = delete;
    process_watch& operator=(const process_watch&) = delete;

    // False (errno in err()) when there is no such process.
    bool open(int pid);
    // True once the process has ended; waits at most `timeout_ms`.
    bool ended(int timeout_ms);
    // SIGKILL to the process.
    bool kill();
    int fd() const { return fd_; }
    int err() const { return err_; }

private:
    int fd_ = -1;
    int err_ = 0;
};

// SIGINT and SIGTERM ignored from now on (the watchdog outlives its
// program's stop requests on purpose).
void process_ignore_stop_signals();
