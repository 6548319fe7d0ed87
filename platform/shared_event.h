#pragma once

// An event that two processes share: the escorted program sets it, its
// watchdog waits for it. Named, it is a POSIX named semaphore ("/name",
// mode 0600); unnamed, an eventfd that the watchdog inherits. Setting it is
// async-signal-safe (sem_post, write), so a crash path may set it.
//
// One owner; not copyable. The object closes what it holds when it goes;
// only unlink() removes a name.

#include <string>

class shared_event {
public:
    enum class made { created, existed, failed };

    shared_event() = default;
    ~shared_event();
    shared_event(const shared_event&) = delete;
    shared_event& operator=(const shared_event&) = delete;

    // Creates the name exclusively with mode 0600. A name that exists
    // already is opened and reported as `existed`, but only when it belongs
    // to this user and nobody else may open it; otherwise `failed` (errno
    // kept in err()).
    made create(const std::string& name);
    // An unnamed event: an eventfd, close-on-exec, that a child may be given.
    bool create_unnamed();
    // Opens an existing name, or takes over an inherited eventfd.
    bool open(const std::string& name);
    bool adopt(int fd);

    // Async-signal-safe. False when nothing is held or the call fails.
    bool set();
    // Waits until the event is set or `timeout_ms` passes: 1 set, 0 time-out,
    // -1 error.
    int wait(int timeout_ms);

    bool valid() const { return sem_ || fd_ >= 0; }
    int fd() const { return fd_; }
    int err() const { return err_; }
    void close();
    // Removes a name (ENOENT counts as done).
    static bool unlink(const std::string& name);

private:
    void* sem_ = nullptr; // sem_t*, kept opaque to callers
    int fd_ = -1;
    int err_ = 0;
};
