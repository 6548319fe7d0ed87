#include "platform/run_command.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

TEST(run_command, exit_status_is_returned_and_logged)
{
    log_capture cap;
    struct row {
        std::vector<std::string> args;
        int code;
    } rows[] = {
        {{test_paths::platform_child, "exit", "0"}, 0},
        {{test_paths::platform_child, "exit", "7"}, 7},
        // A child ended by a signal reports 128 + the signal.
        {{test_paths::platform_child, "crash", "/nonexistent", "abort"}, 128 + SIGABRT},
    };
    for (auto& r : rows) {
        int code = -1;
        EXPECT_TRUE(run_command(r.args, 10000, &code));
        EXPECT_EQ(code, r.code);
    }
    EXPECT_TRUE(
        cap.contains(std::string("sys: run_command(") + test_paths::platform_child + " exit 7), done with 7\n"));
}

TEST(run_command, arguments_reach_the_program_untouched)
{
    temp_dir dir;
    std::string out = dir.file("args");
    std::vector<std::string> odd = {"a b", "$(touch " + dir.file("pwned") + ")", ";", "*", "'\"", ""};
    std::vector<std::string> argv = {test_paths::platform_child, "args", out};
    argv.insert(argv.end(), odd.begin(), odd.end());
    ASSERT_TRUE(run_command(argv, 10000));
    std::string expect;
    for (auto& a : odd)
        expect += a + "\n";
    EXPECT_EQ(temp_dir::read(out), expect);
    EXPECT_FALSE(temp_dir::exists(dir.file("pwned")));
}

TEST(run_command, time_out_kills_and_reaps_the_child)
{
    log_capture cap;
    temp_dir dir;
    std::string pid_file = dir.file("pid");
    int code = 12345;
    EXPECT_FALSE(run_command({test_paths::platform_child, "sleep", "5000", pid_file}, 200, &code));
    EXPECT_EQ(code, 12345);
    EXPECT_TRUE(cap.contains(std::string("sys: run_command(") + test_paths::platform_child + " sleep 5000 " + pid_file +
                             "), timed out\n"));
    // No child of this process is left, running or unreaped.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    pid_t pid = atoi(temp_dir::read(pid_file).c_str());
    if (pid > 0) {
        EXPECT_EQ(kill(pid, 0), -1);
    }
}

TEST(run_command, a_missing_program_fails_with_its_error)
{
    log_capture cap;
    EXPECT_FALSE(run_command({"/nonexistent/program"}, 1000));
    EXPECT_TRUE(cap.contains("sys: run_command(/nonexistent/program), CreateProcess() failed, 2\n"));
    EXPECT_FALSE(run_command({}, 1000));
}

namespace {

// A field of /proc/<pid>/status ("SigBlk", "Uid", ...), after its tab.
std::string status_field(int pid, const std::string& name)
{
    std::string s = temp_dir::read("/proc/" + std::to_string(pid) + "/status");
    size_t p = s.find("\n" + name + ":\t");
    if (p == std::string::npos)
        return {};
    p += name.size() + 3;
    return s.substr(p, s.find('\n', p) - p);
}

// The descriptors the process holds, as numbers.
std::vector<int> open_fds(int pid)
{
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
        if (temp_dir::exists("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)))
            fds.push_back(fd);
    return fds;
}

// Waits (bounded) until the started child shows up as the program it execs.
bool wait_exec(int pid, const std::string& pid_file)
{
    for (int i = 0; i < 500; ++i) {
        if (!temp_dir::read(pid_file).empty())
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

// The start that does not wait: the child comes up in a session of its own,
// with nothing blocked or ignored, standard input from /dev/null, and only
// the descriptors it was given (as 3 and 4), whatever the caller holds; the
// caller reaps it through the poll, without blocking.
TEST(run_command_start, child_gets_a_clean_process_state)
{
    temp_dir dir;
    std::string pid_file = dir.file("pid");
    int a = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int b = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    int stray = open("/dev/null", O_RDONLY); // not close-on-exec: must not leak
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    auto prev = signal(SIGUSR2, SIG_IGN);

    run_start_options opts;
    opts.new_session = true;
    opts.pass_fds = {b, a};
    run_started child;
    ASSERT_EQ(run_command_start({test_paths::platform_child, "sleep", "10000", pid_file}, opts, child), 0);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    signal(SIGUSR2, prev);
    close(a);
    close(b);
    close(stray);
    ASSERT_TRUE(wait_exec(child.pid, pid_file));
    EXPECT_GE(child.pidfd, 0);

    std::string stat = temp_dir::read("/proc/" + std::to_string(child.pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, ppid, pgrp, session;
    fields >> state >> ppid >> pgrp >> session;
    EXPECT_EQ(session, std::to_string(child.pid));
    EXPECT_EQ(pgrp, std::to_string(child.pid));
    EXPECT_EQ(status_field(child.pid, "SigBlk"), "0000000000000000");
    EXPECT_EQ(status_field(child.pid, "SigIgn"), "0000000000000000");
    EXPECT_EQ(open_fds(child.pid), (std::vector<int>{0, 1, 2, 3, 4}));
    auto target = [&](int fd) {
        return std::filesystem::read_symlink("/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd)).string();
    };
    EXPECT_EQ(target(0), "/dev/null");
    EXPECT_EQ(target(3), "/dev/zero");
    EXPECT_EQ(target(4), "/dev/null");

    EXPECT_EQ(run_command_poll(child.pid), run_child_state::running);
    EXPECT_TRUE(run_command_kill(child.pid));
    pollfd p = {child.pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    int code = 0;
    EXPECT_EQ(run_command_poll(child.pid, &code), run_child_state::ended);
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_EQ(run_command_poll(child.pid), run_child_state::gone);
    close(child.pidfd);
}

// The UI's start in a user's session: its own user, groups and environment.
// A program that cannot be run is an error of the start, not a child that
// ends at once.
TEST(run_command_start, user_environment_and_failures)
{
    temp_dir dir;
    std::string out = dir.file("args");
    std::string pid_file = dir.file("pid");
    run_start_options opts;
    opts.new_process_group = true;
    opts.replace_env = true;
    opts.env = {"ONLY=this"};
    if (geteuid() == 0) {
        opts.set_user = true;
        opts.uid = 65534;
        opts.gid = 65534;
        opts.groups = {65534};
        chmod(dir.path().c_str(), 0777);
    }
    // A copy that the other user may run, wherever the build lies.
    std::string program = dir.file("child");
    std::filesystem::copy_file(test_paths::platform_child, program);
    chmod(program.c_str(), 0755);
    run_started child;
    ASSERT_EQ(run_command_start({program, "sleep", "10000", pid_file}, opts, child), 0);
    ASSERT_TRUE(wait_exec(child.pid, pid_file));
    EXPECT_EQ(temp_dir::read("/proc/" + std::to_string(child.pid) + "/environ"), std::string("ONLY=this\0", 10));
    if (geteuid() == 0) {
        EXPECT_EQ(status_field(child.pid, "Uid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(status_field(child.pid, "Gid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(status_field(child.pid, "Groups"), "65534 ");
    }
    run_command_kill(child.pid);
    int code = 0;
    for (int i = 0; i < 1000 && run_command_poll(child.pid, &code) == run_child_state::running; ++i)
        usleep(5000);
    close(child.pidfd);

    log_capture cap;
    run_started none;
    EXPECT_EQ(run_command_start({dir.file("missing")}, {}, none), ENOENT);
    EXPECT_EQ(none.pid, -1);
    EXPECT_TRUE(cap.contains("sys: run_command_start(" + dir.file("missing") + "), CreateProcess() failed, 2\n"));
    EXPECT_EQ(run_command_start({}, {}, none), EINVAL);
    // The failed start left no child behind.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
