// The session end to end, as the demo runs it: tarnell-testserver and the
// engine program in a namespace of the test's, the command-line client
// logging in and showing the status, the keep-alive on the server's side,
// and the server killed under the engine.

#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace {

// Runs the command-line client to its end and returns what it printed. It starts outside the
// test's namespace and is given only TARNELL_ROOT, so `root` must be the folder the engine was
// started with. The result of the wait is dropped: a client that hangs for 20 s shows only in the
// caller's checks of the text.
std::string run_cli(const std::string& root, const std::vector<std::string>& words)
{
    std::vector<std::string> argv{TARNELL_2, "--cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    child_process p(argv, {"TARNELL_ROOT=" + root});
    p.wait_exit(20000);
    return p.output();
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

TEST(session_program, login_keepalive_and_a_killed_server)
{
    netns ns("login");
    ASSERT_TRUE(ns.ok());
    child_process server(ns.exec({TARNELL_TESTSERVER}));
    ASSERT_TRUE(server.wait_for("tsv: ready\n")) << server.output();
    std::smatch m;
    // The matches in `m` point into the searched string, so this copy must live until m[1] has
    // gone into the configuration below.
    std::string out = server.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("tsv: native port (\\d+)")));

    temp_dir root;
    std::string cfg_dir = root.path() + "/cfg";
    std::filesystem::create_directories(cfg_dir);
    temp_dir::write(cfg_dir + "/t2-engine.cfg",
        "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " + m[1].str() +
            "\nConn.KaServer 200\n");
    auto engine = engine_program_start(TARNELL_2, ns, root.path(), cfg_dir);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();

    std::string login = run_cli(root.path(), {"login"});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(login.rfind("Logging in ..", 0), 0u) << login;
    EXPECT_TRUE(login.ends_with(". ok\n")) << login << engine->output();
    std::string status = run_cli(root.path(), {});
    EXPECT_NE(status.find("  status     : logged in\n"), std::string::npos) << status;

    // Two keep-alives, 200 ms apart; the server's output is read while waiting.
    for (int i = 0; i < 50 && count(server.output(), "msg_keepalive, 32 bytes\n") < 2; i++)
        server.wait_for("\x01", 100);
    EXPECT_GE(count(server.output(), "msg_keepalive, 32 bytes\n"), 2u) << server.output();
    EXPECT_EQ(count(server.output(), "malformed"), 0u);

    kill(server.pid(), SIGKILL);
    ASSERT_TRUE(engine->wait_for("ses: reconnect delay: ")) << engine->output();
    // The first wait can end before the number has been read; this one makes sure that the copied
    // log holds the whole line.
    ASSERT_TRUE(engine->wait_for(" sec\n"));
    std::string log = engine->output();
    EXPECT_NE(log.find("ses: io closed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ses: error 3, retryable yes\n"), std::string::npos) << log;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("ses: reconnect delay: (\\d+) sec")));
    int delay = std::stoi(m[1].str());
    EXPECT_GE(delay, 15);
    EXPECT_LE(delay, 30);
    // Asked while the delay of at least 15 s is still running, before the engine tries again.
    status = run_cli(root.path(), {});
    EXPECT_NE(status.find("  status     : logging in\n"), std::string::npos) << status;

    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

} // namespace
