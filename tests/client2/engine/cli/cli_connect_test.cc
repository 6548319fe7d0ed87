// Finding the engine: retries while it is not there, the greeting's answers,
// and the five-second budget, stepped with a clock that the test drives.

#include "cli_test_util.h"

#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "client2/engine/cli/cli_connect.h"
#include "stack/io_pipe.h"

namespace {

// Time moves only when the client sleeps, and `on_sleep` runs at each sleep.
struct stepped_clock {
    int64_t now = 1000000;
    int sleeps = 0;
    std::function<void(int)> on_sleep;

    cli_clock clock()
    {
        return {[this] { return now; },
                [this](uint32_t ms) {
                    now += ms;
                    ++sleeps;
                    if (on_sleep)
                        on_sleep(sleeps);
                }};
    }
};

class cli_connect : public cli_test {
protected:
    int connect(const cli_clock& clock)
    {
        io_pipe* pipe = nullptr;
        int rc = cli_pipe_connect(cli_pipe_name, cli_io_buff, clock, pipe);
        EXPECT_EQ(rc == CLI_CONNECT_ok, pipe != nullptr);
        if (pipe)
            pipe->close();
        return rc;
    }
};

TEST_F(cli_connect, retries_each_second_until_the_engine_is_there)
{
    stepped_clock c;
    std::unique_ptr<fake_engine> eng;
    c.on_sleep = [&](int n) {
        if (n == 3) {
            eng = std::make_unique<fake_engine>(socket_path());
            eng->start();
        }
    };
    EXPECT_EQ(CLI_CONNECT_ok, connect(c.clock()));
    EXPECT_EQ(3, c.sleeps);
    EXPECT_TRUE(log_.contains("ipc: init() -> ok\n"));
}

TEST_F(cli_connect, gives_up_after_five_seconds_without_engine)
{
    stepped_clock c;
    EXPECT_EQ(CLI_CONNECT_failed, connect(c.clock()));
    EXPECT_EQ(5, c.sleeps);
    // The log names the socket that was tried, not the setting's Windows name.
    EXPECT_TRUE(log_.contains("ipc: init(), connect(" + socket_path() + ") failed, error: 2\n")) << log_.text();
}

TEST_F(cli_connect, socket_left_by_a_dead_engine_is_retried_too)
{
    // A socket file that nobody listens on any more: connecting is refused.
    std::string path = socket_path();
    { fake_engine gone(path); }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    close(fd);
    stepped_clock c;
    EXPECT_EQ(CLI_CONNECT_failed, connect(c.clock()));
    EXPECT_EQ(5, c.sleeps);
    EXPECT_TRUE(log_.contains("failed, error: 111\n")) << log_.text();
    unlink(path.c_str());
}

TEST_F(cli_connect, refused_greeting_is_denied)
{
    fake_engine eng(socket_path());
    eng.greeting = 1;
    eng.start();
    stepped_clock c;
    EXPECT_EQ(CLI_CONNECT_denied, connect(c.clock()));
    EXPECT_TRUE(log_.contains("ipc: init(), RpcHelo -> denied\n"));
}

TEST_F(cli_connect, greeting_closed_without_answer_fails)
{
    fake_engine eng(socket_path());
    eng.greeting.reset();
    eng.start();
    stepped_clock c;
    EXPECT_EQ(CLI_CONNECT_failed, connect(c.clock()));
    EXPECT_TRUE(log_.contains("ipc: init(), ReadFile error 32\n")) << log_.text();
}

TEST_F(cli_connect, greeting_waits_only_for_the_rest_of_the_budget)
{
    // The engine takes the connection but never answers; the client has
    // used all but 50 ms of its budget by the time it waits.
    // The fake engine is not started: the connection waits in its backlog.
    fake_engine eng(socket_path());
    int calls = 0;
    cli_clock clock{[&] { return int64_t(calls++ ? 4950 : 0); }, [](uint32_t) {}};
    EXPECT_EQ(CLI_CONNECT_failed, connect(clock));
    EXPECT_TRUE(log_.contains("ipc: init(), ReadFile timeout 0 sec\n")) << log_.text();
}

TEST_F(cli_connect, pipe_name_that_names_no_socket_fails_at_once)
{
    stepped_clock c;
    io_pipe* pipe = nullptr;
    EXPECT_EQ(CLI_CONNECT_failed, cli_pipe_connect("Tarnell2.Rpc", cli_io_buff, c.clock(), pipe));
    EXPECT_EQ(0, c.sleeps);
}

TEST_F(cli_connect, whole_run_without_engine_exits_minus_2)
{
    stepped_clock c;
    cli_result r = run({"list"}, "", c.clock());
    EXPECT_EQ(-2, r.code);
    EXPECT_EQ("Cannot connect to Tarnell service.\n", r.out);
}

TEST_F(cli_connect, whole_run_refused_exits_minus_1)
{
    fake_engine eng(socket_path());
    eng.greeting = 1;
    eng.start();
    cli_result r = run({"list"});
    EXPECT_EQ(-1, r.code);
    EXPECT_EQ("You do not have permission to control the Tarnell service\n"
              "Run tarnell-2 --cli as root or as a member of the group tarnell\n",
              r.out);
}

} // namespace
