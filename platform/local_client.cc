#include "platform/local_client.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int local_client_connect(const std::string& path, int& fd)
{
    fd = -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos)
        return ENAMETOOLONG;
    memcpy(a.sun_path, path.data(), path.size());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return errno;
    int rc;
    do
        rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(s);
        return err;
    }
    fd = s;
    return 0;
}

int local_client_greet(int fd, uint8_t hello, uint32_t timeout_ms, uint8_t& answer)
{
    ssize_t n;
    do
        n = ::send(fd, &hello, 1, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    if (n != 1)
        return EAGAIN;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return errno;
        if (rc == 0)
            return ETIMEDOUT;
        n = ::recv(fd, &answer, 1, 0);
        if (n == 1)
            return 0;
        if (n == 0)
            return EPIPE;
        if (errno != EINTR && errno != EAGAIN)
            return errno;
    }
}
