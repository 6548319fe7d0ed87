/*
 * Sends one byte, then waits for one byte back in a loop of short polls against a fixed deadline.
 * Interrupted calls and wakeups without data go round again without extending the wait.
 */
#include "platform/local_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int stop_check_ms = 50;

} // namespace

int local_client_greet(int fd, uint8_t hello, uint32_t timeout_ms, uint8_t& answer,
                       const std::function<bool()>& stopped)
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
        if (stopped && stopped())
            return ECANCELED;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // A negative timeout would make poll wait forever; 0 still allows one last look for an
        // answer.
        if (left < 0)
            left = 0;
        const int slice = stopped ? std::min(static_cast<int>(left), stop_check_ms) : static_cast<int>(left);
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, slice);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return errno;
        // Only a slice covering all the remaining time ends the wait: with `stopped` set, 120 ms
        // runs as about 50, 50 and 20, and the last one times out.
        if (rc == 0 && slice == left)
            return ETIMEDOUT;
        if (rc == 0)
            continue;
        n = ::recv(fd, &answer, 1, 0);
        if (n == 1)
            return 0;
        if (n == 0)
            return EPIPE;
        if (errno != EINTR && errno != EAGAIN)
            return errno;
    }
}
