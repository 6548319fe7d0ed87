/*
 * Holds a pidfd for one process: open() obtains it, ended() polls it and kill() signals through
 * it. With no pidfd held, the process counts as ended and kill() fails.
 */
#include "platform/process_watch.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

process_watch::~process_watch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool process_watch::open(int pid)
{
    // Opening again gives up the previous process, even when the new pid then fails.
    if (fd_ >= 0)
        close(fd_);
    fd_ = pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (fd_ < 0) {
        // A pid of 0 or less makes no system call, so errno would be stale; ESRCH is reported
        // instead.
        err_ = pid > 0 ? errno : ESRCH;
        return false;
    }
    return true;
}

bool process_watch::ended(int timeout_ms)
{
    if (fd_ < 0)
        return true;
    pollfd p = {fd_, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

bool process_watch::kill()
{
    if (fd_ < 0)
        return false;
    return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0;
}

void process_ignore_stop_signals()
{
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
}
