#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

child_process::child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // A chatty peer must never block on a full pipe while the test is busy
    // elsewhere.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++)
        env_strings.push_back(*e);
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The program starts with no signal blocked, whatever the test blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    fd_ = fds[0];
}

child_process::~child_process() { stop(); }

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

bool child_process::wait_for(const std::string& needle, int timeout_ms)
{
    if (fd_ < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out_.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(int(left.count())))
            return out_.find(needle) != std::string::npos;
    }
    return true;
}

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
            for (;;) {
                pollfd p{fd_, POLLIN, 0};
                if (fd_ < 0 || poll(&p, 1, 0) <= 0 || !pump(0))
                    break;
            }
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

int child_process::exit_code(int status)
{
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
