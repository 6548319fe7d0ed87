/*
 * Treats an eventfd counter as a flag: above zero it is readable, at zero it is not. Setting adds
 * one, resetting drains the whole count, and testing polls without consuming it.
 */
#include "platform/waitable_event.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "common/log.h"

waitable_event::~waitable_event()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int waitable_event::create(bool signalled)
{
    // A second call keeps the descriptor and its present state, whatever `signalled` says.
    if (fd_ >= 0)
        return 0;
    fd_ = eventfd(signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) {
        int err = errno;
        log_printf("sys: eventfd failed, %s\n", strerror(err));
        return err;
    }
    return 0;
}

void waitable_event::set()
{
    uint64_t one = 1;
    // EAGAIN means the counter is at its maximum: still signalled.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void waitable_event::reset()
{
    uint64_t v;
    // One read takes the counter to 0; EAGAIN means it was 0 already.
    while (::read(fd_, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

bool waitable_event::is_set() const
{
    return fd_ >= 0 && fd_is_readable(fd_);
}

bool fd_is_readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    // poll also counts a descriptor that has only an error to report, hence the POLLIN test.
    return n == 1 && (p.revents & POLLIN);
}
