#include "platform/run_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>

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

namespace {

// Marks every descriptor from `first` on close-on-exec; the child's own
// error pipe must survive until the execve, so nothing is closed here.
void cloexec_from(int first)
{
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (int fd = first; fd < max; ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The child between fork and execve: async-signal-safe calls only. Reports
// the failing errno through `err_fd` and ends with 127.
[[noreturn]] void child_start(char* const* argv, char* const* envp, const run_start_options& opts, const int* moved,
                              size_t moved_n, int err_fd)
{
    // The kernel's layout of the action (handler, flags, restorer, mask).
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } kernel_default = {SIG_DFL, 0, nullptr, 0};
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        // The C library refuses the real-time signals it keeps for its
        // threads, yet an ignore of them set by whoever started us would
        // pass through execve: the kernel's own call resets them too.
        if (sigaction(sig, &dfl, nullptr) != 0)
            syscall(SYS_rt_sigaction, sig, &kernel_default, nullptr, sizeof(unsigned long));
    }
    int err = 0;
    if (opts.new_session) {
        if (setsid() < 0)
            err = errno;
    } else if (opts.new_process_group && setpgid(0, 0) < 0) {
        err = errno;
    }
    int nul = err ? -1 : open("/dev/null", O_RDONLY);
    if (!err && nul < 0)
        err = errno;
    if (!err && nul != 0) {
        if (dup2(nul, 0) < 0)
            err = errno;
        close(nul);
    }
    for (size_t i = 0; !err && i < moved_n; ++i)
        if (dup2(moved[i], static_cast<int>(3 + i)) < 0)
            err = errno;
    if (!err && opts.set_user) {
        std::vector<gid_t>::size_type n = opts.groups.size();
        static_assert(sizeof(gid_t) == sizeof(unsigned));
        if (setgroups(n, reinterpret_cast<const gid_t*>(opts.groups.data())) < 0 || setgid(opts.gid) < 0 ||
            setuid(opts.uid) < 0)
            err = errno;
    }
    if (!err) {
        cloexec_from(static_cast<int>(3 + moved_n));
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv, envp);
        err = errno;
    }
    ssize_t w = write(err_fd, &err, sizeof err);
    (void)w;
    _exit(127);
}

} // namespace

int run_command_start(const std::vector<std::string>& args, const run_start_options& opts, run_started& out)
{
    out = run_started();
    std::string line = command_text(args);
    if (args.empty() || args[0].empty()) {
        if (!opts.quiet)
            log_printf("sys: run_command_start(%s), CreateProcess() failed, %d\n", line.c_str(), EINVAL);
        return EINVAL;
    }
    // Everything the child needs is built before the fork: it may not
    // allocate.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (opts.replace_env) {
        for (auto& e : opts.env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    char* const* env = opts.replace_env ? envp.data() : environ;

    // The passed descriptors first move above the numbers they will get, so
    // that placing one cannot overwrite another.
    std::vector<int> moved;
    int err = 0;
    int lowest = static_cast<int>(3 + opts.pass_fds.size());
    for (int fd : opts.pass_fds) {
        int m = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
        if (m < 0) {
            err = errno;
            break;
        }
        moved.push_back(m);
    }
    int errpipe[2] = {-1, -1};
    if (!err && pipe2(errpipe, O_CLOEXEC) < 0)
        err = errno;
    pid_t pid = -1;
    if (!err) {
        // No handler of ours may run in the child before it has reset them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        pid = fork();
        if (pid == 0)
            child_start(argv.data(), env, opts, moved.data(), moved.size(), errpipe[1]);
        if (pid < 0)
            err = errno;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        close(errpipe[1]);
    }
    for (int m : moved)
        close(m);
    if (!err) {
        int child_err = 0;
        ssize_t n;
        do
            n = read(errpipe[0], &child_err, sizeof child_err);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof child_err)) {
            int status;
            reap(pid, status, 0);
            err = child_err ? child_err : EIO;
        }
    }
    if (errpipe[0] >= 0)
        close(errpipe[0]);
    if (err) {
        if (!opts.quiet)
            log_printf("sys: run_command_start(%s), CreateProcess() failed, %d\n", line.c_str(), err);
        return err;
    }
    out.pid = pid;
    out.pidfd = opts.pidfd ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (out.pidfd >= 0)
        fcntl(out.pidfd, F_SETFD, FD_CLOEXEC);
    if (!opts.quiet)
        log_printf("sys: run_command_start(%s), started [%d]\n", line.c_str(), pid);
    return 0;
}

run_child_state run_command_poll(int pid, int* exit_code)
{
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return run_child_state::running;
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR)
            continue;
        return run_child_state::gone;
    }
    if (exit_code)
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run_child_state::ended;
}

bool run_command_kill(int pid)
{
    if (pid <= 0)
        return false;
    return kill(pid, SIGKILL) == 0;
}

bool run_in_service_unit()
{
    if (sd_booted() <= 0)
        return false;
    char* unit = nullptr;
    if (sd_pid_get_unit(0, &unit) < 0 || !unit)
        return false;
    std::string name = unit;
    free(unit);
    return name.size() > 8 && name.compare(name.size() - 8, 8, ".service") == 0;
}
