// The session end to end, as the demo runs it: tarnell-testserver with its
// own key pair and control socket, and the engine program in a namespace of
// the test's. The engine enrols on its first run and logs in with the
// password after a restart; the command-line client logs in and shows the
// status; the keep-alive reaches the server; a message that the test injects
// through the server's control socket ends the session; and the server is
// killed under the engine.

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_state.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace {

constexpr uint32_t state_online = 17;

// The decimal number that follows `key` in `text`; -1 when there is none.
long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// tarnell-testserver in a namespace, with its key written as the engine's
// t2-server.key, and an engine configuration folder that points at it.
class session_program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ns.ok());
        std::filesystem::create_directories(cfg_dir());
        server = std::make_unique<child_process>(ns.exec({test_paths::testserver, "--server-key",
            root.path() + "/server.key", "--server-pub", cfg_dir() + "/t2-server.key", "--control", control_path()}));
        ASSERT_TRUE(server->wait_for("tsv: ready\n")) << server->output();
        long port = number_after(server->output(), "tsv: native port ");
        ASSERT_GT(port, 0);
        temp_dir::write(cfg_dir() + "/t2-engine.cfg",
            "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " + std::to_string(port) +
                "\nConn.KaServer 200\n");
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }
    std::string control_path() const { return root.path() + "/tsv.ctl"; }

    std::unique_ptr<child_process> start_engine()
    {
        auto engine = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
        EXPECT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
        return engine;
    }

    std::string run_cli(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv{test_paths::tarnell_2, "--cli"};
        argv.insert(argv.end(), words.begin(), words.end());
        child_process p(argv, {"TARNELL_ROOT=" + root.path()});
        p.wait_exit(20000);
        return p.output();
    }

    // A user interface that asks the engine to log in; true once a
    // set_state event says that the session reached `state`.
    bool login_until(raw_client& c, uint32_t state)
    {
        if (!c.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc") || !c.handshake(false))
            return false;
        bytes login = msg_of(IPC_login);
        msg_put_u8(login, 1);
        if (!c.send(login))
            return false;
        return next_state(c, state);
    }

    static bool next_state(raw_client& c, uint32_t state)
    {
        bytes m;
        while (c.wait_event(IPC_set_state, m, 10000)) {
            parser p(m);
            p.take(1);
            shared_state s;
            shared_state_read(p, s);
            if (s.state == state)
                return true;
        }
        return false;
    }

    netns ns{"login"};
    temp_dir root;
    std::unique_ptr<child_process> server;
};

TEST_F(session_program, enrols_on_the_first_run_and_logs_in_with_the_password_after_a_restart)
{
    std::string id;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        auto engine = start_engine();
        raw_client ui;
        ASSERT_TRUE(login_until(ui, state_online)) << engine->output() << server->output();
        std::string id_file = temp_dir::read(cfg_dir() + "/t2-engine.id");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(id_file, m, std::regex("Core\\.Username +([0-9]{3}-[0-9]{3}-[0-9]{3})\n")))
            << id_file;
        // The engine's log is read as far as the line waited for.
        if (run == 0) {
            EXPECT_TRUE(engine->wait_for("ses: >> msg_enrl, 1 [" + m[1].str() + "]\n")) << engine->output();
            id = m[1];
        } else {
            EXPECT_EQ(m[1], id) << "the identity is kept";
            EXPECT_TRUE(engine->wait_for("ses: >> msg_auth, 1\n")) << engine->output();
            EXPECT_NE(engine->output().find("ses: << msg_auth.pwd ..\n"), std::string::npos);
            EXPECT_EQ(engine->output().find("msg_enrl"), std::string::npos);
        }
        EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
    }
    EXPECT_EQ(count(server->output(), "malformed"), 0u) << server->output();
}

TEST_F(session_program, login_keepalive_and_a_killed_server)
{
    auto engine = start_engine();
    std::string login = run_cli({"login"});
    EXPECT_EQ(login.rfind("Logging in ..", 0), 0u) << login;
    EXPECT_TRUE(login.ends_with(". ok\n")) << login << engine->output();
    std::string status = run_cli({});
    EXPECT_NE(status.find("  status     : ready\n"), std::string::npos) << status;

    // Two keep-alives, 200 ms apart; the server's output is read while
    // waiting. Past the login the server no longer sees the frames' words.
    for (int i = 0; i < 50 && count(server->output(), "msg_keepalive, 32 bytes\n") < 2; i++)
        server->wait_for("\x01", 100);
    EXPECT_GE(count(server->output(), "msg_keepalive, 32 bytes\n"), 2u) << server->output();
    EXPECT_EQ(count(server->output(), "malformed"), 0u);

    kill(server->pid(), SIGKILL);
    ASSERT_TRUE(engine->wait_for("ses: reconnect delay: ")) << engine->output();
    ASSERT_TRUE(engine->wait_for(" sec\n"));
    std::string log = engine->output();
    EXPECT_TRUE(log.find("ses: io closed\n") != std::string::npos ||
        log.find("ses: io error, recv, 104\n") != std::string::npos)
        << log;
    EXPECT_NE(log.find("ses: error 3, retryable yes\n"), std::string::npos) << log;
    long delay = number_after(log, "ses: reconnect delay: ");
    EXPECT_GE(delay, 15);
    EXPECT_LE(delay, 30);
    status = run_cli({});
    EXPECT_NE(status.find("  status     : reconnecting...\n"), std::string::npos) << status;

    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

// The control socket reads what the engine sent and injects what the test
// wants: an information reply about this client with an item that such a
// reply never carries ends the session as malformed.
TEST_F(session_program, the_control_socket_reads_and_injects_messages)
{
    auto engine = start_engine();
    raw_client ui;
    ASSERT_TRUE(login_until(ui, state_online)) << engine->output();
    testserver_control control;
    ASSERT_TRUE(control.connect(control_path()));

    std::string sent = control.command("received 24");
    EXPECT_TRUE(std::regex_search(sent, std::regex("^1 24 18[0-9a-f]{32}\nok\n$"))) << sent;
    EXPECT_EQ(control.command("nonsense"), "error unknown command\n");

    std::string id_file = temp_dir::read(cfg_dir() + "/t2-engine.id");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(id_file, m, std::regex("Core\\.Username +([0-9-]{11})\n"))) << id_file;
    std::string id = m[1];
    std::string hex = "1d0b";
    for (char c : id) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", uint8_t(c));
        hex += b;
    }
    EXPECT_EQ(control.command("send " + hex + "01" "44" "00"), "ok 1\n");
    ASSERT_TRUE(engine->wait_for("ses: >> malformed message, 29\n")) << engine->output();
    EXPECT_TRUE(engine->wait_for("ses: error 6, retryable no\n")) << engine->output();
    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

} // namespace
