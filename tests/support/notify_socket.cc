/*
 * Binds a datagram socket in a temporary folder, points NOTIFY_SOCKET at it and hands out one
 * datagram for each next() call. The variable is changed only after the bind succeeds, and a value
 * saved then is put back by the destructor.
 */
#include "support/notify_socket.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

notify_socket::notify_socket() : path_(dir_.file("notify"))
{
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // The terminating null must fit too, hence >= and not >.
    if (path_.size() >= sizeof sa.sun_path)
        return;
    memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
    if (const char* old = getenv("NOTIFY_SOCKET")) {
        had_old_ = true;
        old_ = old;
    }
    setenv("NOTIFY_SOCKET", path_.c_str(), 1);
}

notify_socket::~notify_socket()
{
    if (had_old_)
        setenv("NOTIFY_SOCKET", old_.c_str(), 1);
    else
        unsetenv("NOTIFY_SOCKET");
    if (fd_ >= 0)
        close(fd_);
}

std::string notify_socket::next(int timeout_ms)
{
    pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeout_ms) != 1)
        return {};
    char buf[4096];
    // One recv takes one whole datagram; bytes past 4096 would be dropped.
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
