#pragma once

// Notices of the kernel when an address of the machine or an IPv4 route
// changes: an rtnetlink socket that has joined the IPv4 and IPv6 address
// groups and the IPv4 route group. The socket is non-blocking and becomes
// readable when notices wait; the owner watches fd() with the event loop and
// calls drain() once per wake-up, so any number of changes between two
// wake-ups is reported once.
//
// The socket belongs to the network namespace of the thread that opens it.
// One owner, one thread.

#include <cstdint>

enum : uint32_t {
    RTNL_addr = 1,  // an IPv4 or IPv6 address was added or removed
    RTNL_route = 2, // an IPv4 route was added or removed
};

class rtnl_monitor {
public:
    rtnl_monitor() = default;
    ~rtnl_monitor();
    rtnl_monitor(const rtnl_monitor&) = delete;
    rtnl_monitor& operator=(const rtnl_monitor&) = delete;

    // 0 or a positive errno value.
    int open();
    int fd() const { return fd_; }

    // Reads every waiting notice without blocking and returns what changed
    // (RTNL_* bits, 0 for none). Notices that did not come from the kernel are
    // ignored. When the kernel had to drop notices (the socket's buffer was
    // full) both bits are set, since nothing is known of what was lost.
    uint32_t drain();

private:
    int fd_ = -1;
};
