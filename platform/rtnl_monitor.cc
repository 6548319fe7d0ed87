/*
 * Listens on a routing netlink socket and condenses the queued kernel messages into a bit mask of
 * what changed. open() creates and binds the socket, drain() empties it and the destructor closes
 * it; they share fd_, where -1 means not open. Message contents are not passed on, so a caller
 * must look up the new state itself.
 */
#include "platform/rtnl_monitor.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

rtnl_monitor::~rtnl_monitor()
{
    if (fd_ >= 0)
        close(fd_);
}

int rtnl_monitor::open()
{
    if (fd_ >= 0)
        return 0;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return errno;
    sockaddr_nl sa = {};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved first, since close() may overwrite errno.
        int err = errno;
        close(fd);
        return err;
    }
    fd_ = fd;
    return 0;
}

uint32_t rtnl_monitor::drain()
{
    uint32_t changed = 0;
    if (fd_ < 0)
        return 0;
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        sockaddr_nl from = {};
        iovec iov = {buf, sizeof buf};
        msghdr msg = {};
        msg.msg_name = &from;
        // recvmsg overwrites this with the actual length, so it is set afresh each round.
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) {
                // Reporting the overrun clears it, so reading goes on with the notices still
                // queued.
                changed |= RTNL_addr | RTNL_route;
                continue;
            }
            break; // EAGAIN: all read
        }
        if (n == 0)
            break;
        if (from.nl_pid != 0 || (msg.msg_flags & MSG_TRUNC))
            continue;
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            switch (h->nlmsg_type) {
            case RTM_NEWADDR:
            case RTM_DELADDR:
                changed |= RTNL_addr;
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                // The message must be long enough to hold an rtmsg before its family is read.
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
                    auto* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
                    if (rt->rtm_family == AF_INET)
                        changed |= RTNL_route;
                }
                break;
            }
        }
    }
    return changed;
}
