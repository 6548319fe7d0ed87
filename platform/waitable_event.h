#pragma once

// A manual-reset waitable event on an eventfd: once set it stays signalled
// (its descriptor readable) until reset, however often it is set meanwhile.
//
// The loop thread creates it, watches fd() and resets it; any thread may set
// it. A worker thread that reports to the loop leaves its result under a lock
// and sets the event as its very last act, so the loop never sees the signal
// before the result.

class waitable_event {
public:
    waitable_event() = default;
    ~waitable_event();
    waitable_event(const waitable_event&) = delete;
    waitable_event& operator=(const waitable_event&) = delete;

    // Returns 0 or a positive errno value. Close-on-exec, non-blocking.
    int create(bool signalled);
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Safe from any thread.
    void set();
    void reset();
    bool is_set() const;

private:
    int fd_ = -1;
};

// True when the descriptor is readable right now (a poll without waiting).
// For an eventfd this is "signalled".
bool fd_is_readable(int fd);
