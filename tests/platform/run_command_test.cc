#include "platform/run_command.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

TEST(run_command, exit_status_is_returned_and_logged)
{
    log_capture cap;
    struct row {
        std::vector<std::string> args;
        int code;
    } rows[] = {
        {{PLATFORM_CHILD, "exit", "0"}, 0},
        {{PLATFORM_CHILD, "exit", "7"}, 7},
        // A child ended by a signal reports 128 + the signal.
        {{PLATFORM_CHILD, "crash", "/nonexistent", "abort"}, 128 + SIGABRT},
    };
    for (auto& r : rows) {
        int code = -1;
        EXPECT_TRUE(run_command(r.args, 10000, &code));
        EXPECT_EQ(code, r.code);
    }
    EXPECT_TRUE(cap.contains("sys: run_command(" PLATFORM_CHILD " exit 7), done with 7\n"));
}

TEST(run_command, arguments_reach_the_program_untouched)
{
    temp_dir dir;
    std::string out = dir.file("args");
    std::vector<std::string> odd = {"a b", "$(touch " + dir.file("pwned") + ")", ";", "*", "'\"", ""};
    std::vector<std::string> argv = {PLATFORM_CHILD, "args", out};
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
    EXPECT_FALSE(run_command({PLATFORM_CHILD, "sleep", "5000", pid_file}, 200, &code));
    EXPECT_EQ(code, 12345);
    EXPECT_TRUE(cap.contains("sys: run_command(" PLATFORM_CHILD " sleep 5000 " + pid_file + "), timed out\n"));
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
