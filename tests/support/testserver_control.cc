/*
 * Sends one-line commands over a local socket and collects each answer, which may span several
 * lines, in a buffer that outlives the call.
 */
#include "support/testserver_control.h"

#include "platform/local_socket.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

testserver_control::~testserver_control()
{
    if (fd_ >= 0)
        close(fd_);
}

bool testserver_control::connect(const std::string& path) { return local_connect(path, fd_) == 0; }

std::string testserver_control::command(const std::string& line, int timeout_ms)
{
    std::string out = line + "\n";
    // A short send counts as failure too; an empty result stands for every failure, as a real
    // answer holds at least its last line.
    if (fd_ < 0 || ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size()))
        return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The answer ends with its first line that starts with "ok" or "error".
        size_t start = 0;
        // Only lines ended by a newline are judged: with "a\nok\nb" buffered, the answer is
        // "a\nok\n" and "b" stays for the next command.
        for (size_t nl; (nl = in_.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string l = in_.substr(start, nl - start);
            if (l.rfind("ok", 0) == 0 || l.rfind("error", 0) == 0) {
                std::string answer = in_.substr(0, nl + 1);
                in_.erase(0, nl + 1);
                return answer;
            }
        }
        // The deadline is fixed once, so an answer arriving in pieces does not extend the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return {};
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n <= 0)
            return {};
        in_.append(buf, size_t(n));
    }
}
