#include "platform/console_echo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair; the test types on the master, the guard works on
// the slave.
class pty {
public:
    pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~pty()
    {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    int slave() const { return slave_; }
    bool echoes() const
    {
        termios t;
        return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO);
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

TEST(console_echo, off_while_alive_then_back)
{
    pty t;
    ASSERT_GE(t.slave(), 0);
    ASSERT_TRUE(t.echoes());
    {
        console_echo_off hidden(t.slave());
        EXPECT_TRUE(hidden.active());
        EXPECT_FALSE(t.echoes());
    }
    EXPECT_TRUE(t.echoes());
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(SIG_DFL, now.sa_handler);
}

TEST(console_echo, leaves_other_descriptors_alone)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    console_echo_off hidden(fds[0]);
    EXPECT_FALSE(hidden.active());
    close(fds[0]);
    close(fds[1]);
}

TEST(console_echo, interrupt_restores_echo_and_still_ends_the_process)
{
    pty t;
    ASSERT_GE(t.slave(), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        console_echo_off hidden(t.slave());
        raise(SIGINT);
        _exit(hidden.active() ? 3 : 4); // not reached when the signal ends it
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGINT, WTERMSIG(status));
    EXPECT_TRUE(t.echoes());
}

} // namespace
