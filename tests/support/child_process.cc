/*
 * Runs helper programs for tests, either to completion or in the background with their output
 * collected. Both ways go through spawn, which sets up streams, environment and signal mask. A
 * background child_process owns a pid and the read end of a pipe; its waiting methods call pump to
 * move output into out_, which also keeps the child from blocking. Once the child is reaped pid_
 * becomes -1, so no later signal can hit a reused pid.
 */
#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace {

// Where the child's standard streams go; -1 or null leaves the test's own.
struct child_io {
    const char* in_path = nullptr;
    int out_fd = -1;
    int err_fd = -1;
};

// Returns -1 on failure. The program is looked up in PATH. The descriptors in io stay the caller's
// to close.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const child_io& io)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An added entry replaces the test's own of that name: the program
    // would read the first of two.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        // The comparison runs through the '=', so "A=1" replaces "A=0" but not "AB=0". Entries
        // must therefore contain a '='.
        for (const std::string& n : env)
            if (strncmp(*e, n.c_str(), n.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string& n : env)
        envp.push_back(const_cast<char*>(n.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (io.in_path)
        posix_spawn_file_actions_addopen(&fa, 0, io.in_path, O_RDONLY, 0);
    // The duplicate loses the close-on-exec flag, so the child keeps stream 1 while the original
    // descriptor closes at exec.
    if (io.out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, io.out_fd, 1);
    if (io.err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, io.err_fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The mask is inherited otherwise, and a SIGTERM blocked in the test would then stay blocked
    // in the child, where terminate and stop rely on it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Returns the raw wait status; a wait interrupted by a signal is repeated.
int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace

int run_child(const std::vector<std::string>& argv)
{
    pid_t pid = spawn(argv, {}, child_io());
    return pid < 0 ? -1 : reap(pid);
}

// True only for a normal exit with code 0. Standard error is not captured, and output may hold
// partial text after a failure.
bool run_tool(const std::vector<std::string>& argv, const std::string& input, std::string& output)
{
    output.clear();
    // The input goes through a file, so a large input and a large output
    // cannot block each other.
    temp_dir dir;
    std::string in_path = dir.file("stdin");
    temp_dir::write(in_path, input);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    child_io io;
    io.in_path = in_path.c_str();
    io.out_fd = fds[1];
    pid_t pid = spawn(argv, {}, io);
    // The parent's write end must go, or the read loop would never see end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buf, size_t(n));
    close(fds[0]);
    // Reaped only after reading to the end: a child stuck on a full pipe would never exit.
    int status = reap(pid);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

child_process::child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& err_path, const std::string& in_path)
{
    // Each failure returns before pid_ and fd_ are assigned, releasing what was opened so far.
    int err_fd = -1;
    if (!err_path.empty() && (err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0)
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (err_fd >= 0)
            close(err_fd);
        return;
    }
    // A chatty peer must never block on a full pipe while the test is busy
    // elsewhere.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    child_io io;
    io.in_path = in_path.empty() ? "/dev/null" : in_path.c_str();
    io.out_fd = fds[1];
    // Without an error file both streams share the pipe, so wait_for sees error output as well.
    io.err_fd = err_fd >= 0 ? err_fd : fds[1];
    pid_t pid = spawn(argv, env, io);
    close(fds[1]);
    if (err_fd >= 0)
        close(err_fd);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    fd_ = fds[0];
}

child_process::~child_process() { stop(); }

// False means end of output or a read error. A timeout gives true, so callers must keep their own
// deadline.
bool child_process::pump(int timeout_ms)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return true;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0)
        return false;
    out_.append(buf, size_t(n));
    return true;
}

void child_process::drain()
{
    for (;;) {
        // Needs its own poll, because the result of pump does not tell data from a timeout.
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, 0) <= 0 || !pump(0))
            return;
    }
}

// Searches all output collected since offset from, so text that came earlier counts at once.
// Passing the earlier output length waits for a new occurrence.
bool child_process::wait_for(const std::string& needle, int timeout_ms, size_t from)
{
    if (fd_ < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out_.find(needle, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(int(left.count())))
            return out_.find(needle, from) != std::string::npos;
    }
    return true;
}

// Returns the raw status, or -1 on timeout, which leaves the child running and still owned.
int child_process::wait_exit(int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Keep what it printed last.
            drain();
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        // Polled rather than waiting for end of output: a grandchild may hold
        // the output open after the program itself has ended.
        if (fd_ < 0 || !pump(20)) {
            pollfd none{-1, 0, 0};
            poll(&none, 0, 20);
        }
    }
}

int child_process::terminate(int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    return wait_exit(timeout_ms);
}

// Exit code 3 arrives as status 768 and gives 3; death by a signal gives -1.
int child_process::exit_code(int status)
{
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Can be called repeatedly, since both members are reset to -1.
void child_process::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Give it a moment to go in order, then insist.
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            // Reading on lets a child blocked on a full pipe finish; the rounds add up to about 2
            // seconds at most.
            pump(20);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Repeats the send because the capturing program may not be listening yet. At least one send
// happens even with limit_ms 0, and each is followed by a wait of up to spacing_ms. The needle
// must not occur in earlier output, as that would count as captured.
bool send_until_captured(child_process& capture, const std::string& needle, const std::function<void()>& send,
                         int limit_ms, int spacing_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    do {
        send();
        if (capture.wait_for(needle, spacing_ms))
            return true;
    } while (std::chrono::steady_clock::now() < deadline && capture.started());
    return capture.wait_for(needle, 0);
}
