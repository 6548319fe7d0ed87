#include "platform/local_client.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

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
