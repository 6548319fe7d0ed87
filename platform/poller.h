#pragma once

// Readiness of many file descriptors in one wait (epoll, level-triggered).
//
// One poller belongs to one event loop and is used only on that loop's
// thread. A registration carries an opaque tag that comes back with every
// event of that descriptor. Level-triggered: a descriptor is reported again at
// every wait for as long as its condition holds, so an owner that does not
// want to hear of a condition again must change or remove the registration.
// Errors and hang-ups are reported whatever the interest (the kernel always
// watches them). There is no limit on the number of registrations.
//
// Every function returns 0 or a positive errno value, except `wait`.

#include <cstdint>

enum : uint32_t {
    poll_readable = 1,
    poll_writable = 2,
    poll_error = 4,
    poll_hangup = 8,
};

struct poll_event {
    void* tag;
    uint32_t flags; // poll_* bits
};

class poller {
public:
    poller() = default;
    ~poller();
    poller(const poller&) = delete;
    poller& operator=(const poller&) = delete;

    int open();
    bool is_open() const { return fd_ >= 0; }

    // `want` is a mask of poll_readable and poll_writable (0 watches errors
    // and hang-ups only).
    int add(int fd, void* tag, uint32_t want);
    int modify(int fd, void* tag, uint32_t want);
    // Removing a descriptor that is not registered is not an error.
    int remove(int fd);

    // Waits at most timeout_ms (0 polls) and fills up to max events. Returns
    // the number filled; an interrupted or failed wait returns 0 at once.
    int wait(uint32_t timeout_ms, poll_event* out, int max);

private:
    int fd_ = -1;
};
