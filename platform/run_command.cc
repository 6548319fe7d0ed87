#include "platform/run_command.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/log.h"

extern char** environ;

namespace {

// The command as it appears in the log: arguments with blanks or quotes are
// quoted so the boundaries stay visible.
std::string command_text(const std::vector<std::string>& argv)
{
    std::string s;
    for (auto& a : argv) {
        if (!s.empty())
            s += ' ';
        if (!a.empty() && a.find_first_of(" \t\"'") == std::string::npos) {
            s += a;
            continue;
        }
        s += '"';
        for (char c : a) {
            if (c == '"' || c == '\\')
                s += '\\';
            s += c;
        }
        s += '"';
    }
    return s;
}

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool reap(pid_t pid, int& status, int flags)
{
    for (;;) {
        pid_t r = waitpid(pid, &status, flags);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Waits until the child ends or the deadline passes; true when it ended
// (and was reaped). A pidfd lets poll wait on the child itself; without one
// (an old kernel) the child is polled every few milliseconds.
bool wait_child(pid_t pid, uint32_t timeout_ms, int& status)
{
    int64_t deadline = now_ms() + timeout_ms;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        if (reap(pid, status, WNOHANG))
            break;
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            if (pidfd >= 0)
                close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            timespec ts = {0, 5 * 1000000};
            nanosleep(&ts, nullptr);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return true;
}

} // namespace

bool run_command(const std::vector<std::string>& args, uint32_t timeout_ms, int* exit_code)
{
    std::string line = command_text(args);
    if (args.empty() || args[0].empty()) {
        log_printf("sys: run_command(%s), CreateProcess() failed, %d\n", line.c_str(), EINVAL);
        return false;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        log_printf("sys: run_command(%s), CreateProcess() failed, %d\n", line.c_str(), rc);
        return false;
    }

    int status = 0;
    if (!wait_child(pid, timeout_ms, status)) {
        log_printf("sys: run_command(%s), timed out\n", line.c_str());
        kill(pid, SIGKILL);
        reap(pid, status, 0);
        return false;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exit_code)
        *exit_code = code;
    log_printf("sys: run_command(%s), done with %d\n", line.c_str(), code);
    return true;
}
