// The user interface's link end to end: the engine program in a namespace
// of the test's, logging in to tarnell-testserver, with the link in this
// process; and the engine's answer to a user it does not admit.

#include "client2/ui/link/the_ipc_peer.h"

#include "client2/ui/files/ui_state.h"
#include "../link_fixture.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

struct ui_engine : ::testing::Test, link_fixture {
    netns ns{"uilink"};
    std::unique_ptr<child_process> server;
    std::unique_ptr<child_process> engine;

    void SetUp() override
    {
        ASSERT_TRUE(ns.ok());
        // The server's key pair, with the public half where the engine
        // looks for it, so that the engine enrols at its first login.
        std::string cfg_dir = dir.path() + "/cfg";
        std::filesystem::create_directories(cfg_dir);
        server = std::make_unique<child_process>(ns.exec({test_paths::testserver, "--server-key",
                                                          dir.path() + "/server.key", "--server-pub",
                                                          cfg_dir + "/t2-server.key"}));
        ASSERT_TRUE(server->wait_for("tsv: ready\n")) << server->output();
        long port = number_after(server->output(), "tsv: native port ");
        ASSERT_GT(port, 0);
        temp_dir::write(cfg_dir + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " +
                                                        std::to_string(port) + "\n");
        engine = engine_program_start(test_paths::tarnell_2, ns, dir.path(), cfg_dir);
        ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
        std::string path = dir.path() + "/run/tarnell-2/Tarnell2.Rpc";
        cfg.ipc_pipe = std::u16string(path.begin(), path.end());
    }
    void TearDown() override
    {
        link.detach();
        if (engine) {
            EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
        }
    }
};

// The engine's status at each on_set_state.
struct status_listener : ui_cb {
    ui_state& sta;
    std::vector<uint32_t> states;
    explicit status_listener(ui_state& s) : sta(s) {}
    void on_set_state(const shared_state&) override { states.push_back(sta.state); }
};

} // namespace

TEST_F(ui_engine, link_comes_up_and_follows_a_login)
{
    status_listener s(sta);
    ui_add_cb(u, &s);
    ASSERT_EQ(ipc_init(link, cfg), 0);
    ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready; })) << engine->output();
    EXPECT_EQ(link.state, IPCS_ready);
    // The engine's VPN domains come and change beside the rest.
    std::vector<std::string> got;
    for (const std::string& g : l.got)
        if (g.find("domain ") == std::string::npos)
            got.push_back(g);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].rfind("changed", 0), 0u);
    EXPECT_EQ(got[1], "init 0");
    EXPECT_EQ(got[2], "state");
    EXPECT_NE(link.client_id, 0u);

    child_process login({test_paths::tarnell_2, "--cli", "login"}, {"TARNELL_ROOT=" + dir.path()});
    EXPECT_TRUE(run_until([&] { return !s.states.empty() && s.states.back() == STATE_online; }, 20))
        << engine->output();
    login.wait_exit(20000);
    EXPECT_TRUE(login.output().ends_with(". ok\n")) << login.output();
    EXPECT_EQ(link.state, IPCS_ready);
    ui_del_cb(u, &s);
}

TEST_F(ui_engine, a_user_the_engine_does_not_admit_gets_2)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the link as another user";
    const std::string path = dir.path() + "/run/tarnell-2/Tarnell2.Rpc";
    chmod(dir.path().c_str(), 0755);
    // Outside the socket's group its mode keeps the user out; with the
    // socket opened to everyone (so whatever groups this machine has) the
    // user reaches the engine, which refuses the greeting: both are a
    // refusal.
    struct tcase {
        mode_t mode;
        const char* log;
    } cases[] = {{0660, "failed, error: 13\n"}, {0666, "ipc: init(), RpcHelo -> denied\n"}};
    for (const tcase& c : cases) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        child_process probe(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", test_paths::link_probe, path});
        probe.wait_exit(10000);
        EXPECT_NE(probe.output().find("result 2\n"), std::string::npos) << c.log << probe.output();
        EXPECT_NE(probe.output().find(c.log), std::string::npos) << probe.output();
    }
}
