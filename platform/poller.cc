/*
 * Wraps one epoll descriptor: open() creates it, add, modify and remove edit the kernel's interest
 * list, and wait translates kernel events into the caller's array. The tag travels through the
 * kernel in epoll_event.data, so no table of registrations is kept here. The destructor closes the
 * epoll descriptor and leaves the registered ones to their owners.
 */
#include "platform/poller.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

#include "common/log.h"

namespace {

uint32_t to_epoll(uint32_t want)
{
    uint32_t e = 0;
    // EPOLLRDHUP goes with read interest: a peer that closes its sending side shows as
    // poll_hangup, but not to an owner that asked for 0 or for writing alone.
    if (want & poll_readable)
        e |= EPOLLIN | EPOLLRDHUP;
    if (want & poll_writable)
        e |= EPOLLOUT;
    return e;
}

} // namespace

poller::~poller()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int poller::open()
{
    if (fd_ >= 0)
        return 0;
    fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (fd_ < 0) {
        // errno is saved first because the calls below may change it.
        int err = errno;
        log_printf("sys: epoll_create1 failed, %s\n", strerror(err));
        return err;
    }
    return 0;
}

int poller::add(int fd, void* tag, uint32_t want)
{
    epoll_event ev{};
    ev.events = to_epoll(want);
    ev.data.ptr = tag;
    return epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) == 0 ? 0 : errno;
}

int poller::modify(int fd, void* tag, uint32_t want)
{
    epoll_event ev{};
    ev.events = to_epoll(want);
    ev.data.ptr = tag;
    return epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev) == 0 ? 0 : errno;
}

int poller::remove(int fd)
{
    if (epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr) == 0)
        return 0;
    // ENOENT means the descriptor was not registered; other errors, such as EBADF for one already
    // closed, reach the caller.
    return errno == ENOENT ? 0 : errno;
}

int poller::wait(uint32_t timeout_ms, poll_event* out, int max)
{
    // epoll_event is packed on x86-64, so the kernel's array is separate from
    // ours; 256 at a time is plenty, the rest come at the next wait.
    epoll_event evs[256];
    if (max > 256)
        max = 256;
    // epoll_wait takes a signed int and waits without end on -1, so 0xffffffff must become
    // 0x7fffffff and not be cast.
    int timeout = timeout_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(timeout_ms);
    int n = epoll_wait(fd_, evs, max, timeout);
    if (n < 0) {
        if (errno != EINTR)
            log_printf("sys: epoll_wait failed, %s\n", strerror(errno));
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        uint32_t f = 0;
        if (evs[i].events & (EPOLLIN | EPOLLPRI))
            f |= poll_readable;
        if (evs[i].events & EPOLLOUT)
            f |= poll_writable;
        if (evs[i].events & EPOLLERR)
            f |= poll_error;
        if (evs[i].events & (EPOLLHUP | EPOLLRDHUP))
            f |= poll_hangup;
        out[i].tag = evs[i].data.ptr;
        out[i].flags = f;
    }
    return n;
}
