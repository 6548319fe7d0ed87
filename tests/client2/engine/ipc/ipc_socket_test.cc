// The control socket end to end: the engine program runs in the foreground
// in a temporary root, and a raw socket client speaks the wire format.

#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "support/raw_client.h"
#include "support/engine_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class engine_socket : public ::testing::Test {
protected:
    engine_socket()
    {
        std::filesystem::create_directories(cfg_dir());
        // The socket's folder must be reachable for the user of the
        // refusal test; the folder itself stays private to its files.
        std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }
    std::string socket_path() const { return root.path() + "/run/tarnell-2/Tarnell2.Rpc"; }

    std::unique_ptr<child_process> start_engine(bool wait_running = true)
    {
        EXPECT_TRUE(ns.ok());
        auto eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
        if (wait_running) {
            EXPECT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
        }
        return eng;
    }

    temp_dir root;
    netns ns{"ipc"};
};

TEST_F(engine_socket, greeting_hello_and_sync_of_a_user_interface)
{
    auto eng = start_engine();
    raw_client c;
    ASSERT_TRUE(c.connect(socket_path()));
    ASSERT_EQ(c.greet(), 0);

    bytes hello = msg_of(1);
    msg_put_u8(hello, 28);
    ASSERT_TRUE(c.send(hello));
    bytes answer;
    ASSERT_TRUE(c.read(answer));
    bytes expect = msg_of(1);
    msg_put_u8(expect, 28);
    uint32_t version[4] = {TARNELL_VERSION_MAJOR, TARNELL_VERSION_MINOR, TARNELL_VERSION_PATCH, TARNELL_VERSION_TWEAK};
    version4_write(expect, version);
    msg_put_u32(expect, 1); // the first client of this engine
    EXPECT_EQ(answer, expect);

    bytes sync = msg_of(2);
    msg_put_string(sync, "en");
    msg_put_u32(sync, 0);
    ASSERT_TRUE(c.send(sync));
    // The domains of the settings' two entries come first; no networks or
    // peers yet, and the batch brackets go only to clients that are ready
    // already.
    std::set<std::string> domains;
    while (c.read(answer) && uint8_t(answer[0]) == IPC_ev_set_domain) {
        parser d(answer);
        d.take(1);
        domain_info info;
        domain_info_read(d, info);
        domains.insert(info.name);
    }
    EXPECT_EQ(domains, (std::set<std::string>{"Null", "Tarnell"}));
    ASSERT_EQ(uint8_t(answer[0]), 2);
    parser p(answer);
    p.take(1);
    shared_config settings;
    shared_state state;
    shared_config_read(p, settings);
    shared_state_read(p, state);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(settings.language, "en");
    EXPECT_EQ(state.status, 1);
    EXPECT_EQ(state.state, 2u);

    EXPECT_EQ(child_process::exit_code(eng->terminate()), 0) << eng->output();
    EXPECT_TRUE(std::filesystem::exists(cfg_dir() + "/t2-engine.ini"));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(engine_socket, silent_client_is_closed_and_a_second_engine_fails)
{
    auto eng = start_engine();
    raw_client silent, next;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(silent.connect(socket_path()));
    EXPECT_TRUE(silent.at_eof(3000)) << "the silent client got bytes or stayed open";
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(waited.count(), 400);
    ASSERT_TRUE(next.connect(socket_path()));
    EXPECT_EQ(next.greet(), 0);

    auto second = start_engine(false);
    EXPECT_EQ(child_process::exit_code(second->wait_exit()), 2) << second->output();
    EXPECT_NE(second->output().find("failed"), std::string::npos) << second->output();

    // The first engine still serves.
    raw_client later;
    ASSERT_TRUE(later.connect(socket_path()));
    EXPECT_EQ(later.greet(), 0);
}

TEST_F(engine_socket, old_protocol_version_is_answered_then_closed)
{
    auto eng = start_engine();
    raw_client c;
    ASSERT_TRUE(c.connect(socket_path()));
    ASSERT_EQ(c.greet(), 0);
    bytes hello = msg_of(1);
    msg_put_u8(hello, 26);
    ASSERT_TRUE(c.send(hello));
    bytes answer;
    ASSERT_TRUE(c.read(answer));
    EXPECT_EQ(answer.size(), 22u);
    EXPECT_EQ(uint8_t(answer[1]), 28);
    EXPECT_TRUE(c.at_eof());
}

TEST_F(engine_socket, command_line_client_gets_the_pid_and_the_change_limit)
{
    auto eng = start_engine();
    raw_client c;
    ASSERT_TRUE(c.connect(socket_path()));
    ASSERT_TRUE(c.handshake(true)) << eng->output();
    parser p(c.sync_answer);
    p.take(1);
    EXPECT_EQ(msg_get_u32(p), uint32_t(eng->pid()));

    bytes nick = msg_of(19);
    msg_put_string(nick, "alice");
    bytes get_peer = msg_of(41);
    msg_put_string(get_peer, "123456789");
    // Well inside one second of each other: the second change is refused,
    // the read-only request between them is not.
    ASSERT_TRUE(c.send(nick));
    ASSERT_TRUE(c.send(get_peer));
    ASSERT_TRUE(c.send(nick));
    bytes a1, a2, a3;
    ASSERT_TRUE(c.read(a1));
    ASSERT_TRUE(c.read(a2));
    ASSERT_TRUE(c.read(a3));
    EXPECT_EQ(uint8_t(a1[0]), 19);
    EXPECT_EQ(uint8_t(a2[0]), 41);
    EXPECT_EQ(a3, bytes("\x94\x05", 2));
}

TEST_F(engine_socket, managed_settings_refuse_only_the_command_line_client)
{
    temp_dir::write(cfg_dir() + "/t2-engine.ini", "Bits2\t0x1\n");
    auto eng = start_engine();
    bytes set_config = msg_of(25);
    shared_config_write(set_config, shared_config());

    raw_client cli;
    ASSERT_TRUE(cli.connect(socket_path()));
    ASSERT_TRUE(cli.handshake(true));
    ASSERT_TRUE(cli.send(set_config));
    bytes answer;
    ASSERT_TRUE(cli.read(answer));
    EXPECT_EQ(answer, bytes("\x94\x08", 2));

    raw_client ui;
    ASSERT_TRUE(ui.connect(socket_path()));
    ASSERT_TRUE(ui.handshake(false));
    ASSERT_TRUE(ui.send(set_config));
    ASSERT_TRUE(ui.read(answer));
    EXPECT_EQ(uint8_t(answer[0]), 25);
}

TEST_F(engine_socket, offline_requests_stay_offline)
{
    // A server that refuses: nothing listens on port 1 of loopback.
    temp_dir::write(cfg_dir() + "/t2-engine.cfg",
        "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort 1\n");
    auto eng = start_engine();
    raw_client c;
    ASSERT_TRUE(c.connect(socket_path()));
    ASSERT_TRUE(c.handshake(false)) << eng->output();
    bytes login = msg_of(3);
    msg_put_u8(login, 1);
    ASSERT_TRUE(c.send(login));
    ASSERT_TRUE(c.send(msg_of(31)));
    // The session's state events come first.
    bytes answer;
    do {
        ASSERT_TRUE(c.read(answer));
    } while (!answer.empty() && uint8_t(answer[0]) == 129);
    bytes expect("\x1f\xff", 2);
    msg_put_u32(expect, 0);
    EXPECT_EQ(answer, expect);
    EXPECT_TRUE(eng->wait_for("ses: connmgr_go_online, reconnect 1")) << eng->output();
}

// Each row breaks the protocol on a fresh connection: the engine logs why
// and closes the connection without an answer.
TEST_F(engine_socket, protocol_errors_close_the_connection)
{
    struct row {
        const char* name;
        bool ready;  // after hello and sync
        bytes message;
        const char* log;
    };
    bytes hello_long = msg_of(1);
    msg_put_u8(hello_long, 28);
    msg_put_u8(hello_long, 0);
    const row rows[] = {
        {"sync before hello", false, [] { bytes m = msg_of(2); msg_put_string(m, "en"); msg_put_u32(m, 0); return m; }(),
         "ipc: invalid state 1 for message 2"},
        {"unknown type 10", true, msg_of(10), "ipc: unknown message type 10"},
        {"answer-only type 37", true, msg_of(37), "ipc: unknown message type 37"},
        {"trailing byte", false, hello_long, "ipc: malformed message, type 1"},
        {"empty message", false, bytes(), "ipc: malformed message, type 0"},
        {"click_pi with a field", true, bytes("\x1f\x00", 2), "ipc: malformed message, type 31"},
    };
    auto eng = start_engine();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        raw_client c;
        ASSERT_TRUE(c.connect(socket_path()));
        if (r.ready) {
            ASSERT_TRUE(c.handshake(false));
        } else {
            ASSERT_EQ(c.greet(), 0);
        }
        ASSERT_TRUE(c.send(r.message));
        EXPECT_TRUE(c.at_eof());
        EXPECT_TRUE(eng->wait_for(r.log)) << eng->output();
    }

    raw_client wrong_hello;
    ASSERT_TRUE(wrong_hello.connect(socket_path()));
    ASSERT_TRUE(wrong_hello.send_raw(bytes(1, '\x01')));
    EXPECT_TRUE(wrong_hello.at_eof()) << "a hello byte other than 0 is not answered";
}

TEST_F(engine_socket, out_of_descriptors_the_listener_rests_and_recovers)
{
    // Few descriptors: the admitted connections use them up, and the next
    // accept fails while that connection keeps the socket readable.
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime probes memory through a pipe before it trusts
    // an object's type; with no descriptor left every probe fails, and the
    // first virtual call is reported as a call on a broken object.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    ASSERT_TRUE(ns.ok());
    child_process eng(ns.exec({"prlimit", "--nofile=48", "--", test_paths::tarnell_2, "-c", cfg_dir(), "-a"}),
                      {"TARNELL_ROOT=" + root.path()});
    ASSERT_TRUE(eng.wait_for(engine_running_line)) << eng.output();

    std::vector<std::unique_ptr<raw_client>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<raw_client>());
        ASSERT_TRUE(clients.back()->connect(socket_path()));
        ASSERT_TRUE(clients.back()->send_raw(bytes(1, '\0')));
    }
    const std::string failed = "ipc: accept: ";
    ASSERT_TRUE(eng.wait_for(failed)) << eng.output();
    auto first = std::chrono::steady_clock::now();
    size_t at = eng.output().find(failed);
    // The next attempt waits for the rest instead of spinning on the
    // readable socket.
    ASSERT_TRUE(eng.wait_for(failed, 5000, at + 1)) << eng.output();
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first);
    EXPECT_GE(rest.count(), 500);

    // Clients answered so far got in; those behind them are served once
    // some descriptors come free.
    size_t admitted = 0;
    while (admitted < clients.size()) {
        bytes answer;
        if (!clients[admitted]->read_raw(1, answer, 100))
            break;
        EXPECT_EQ(uint8_t(answer[0]), 0);
        ++admitted;
    }
    ASSERT_GT(admitted, 0u);
    ASSERT_LT(admitted, clients.size());
    size_t freed = std::min<size_t>(admitted, 20);
    for (size_t i = 0; i < freed; ++i)
        clients[i].reset();
    bytes answer;
    ASSERT_TRUE(clients[admitted]->read_raw(1, answer, 5000)) << eng.output();
    EXPECT_EQ(uint8_t(answer[0]), 0);

    EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << eng.output();
}

TEST_F(engine_socket, user_outside_the_group_is_refused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    auto eng = start_engine();
    std::string path = socket_path();
    // The socket is opened to everyone, so that the child reaches the
    // engine whatever groups this machine has; it is none of the users
    // that the engine admits (root, the engine's user, a member of the
    // group "tarnell").
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        raw_client c;
        if (!c.connect(path))
            _exit(11);
        if (c.greet() != 1)
            _exit(12);
        _exit(c.at_eof() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(eng->wait_for("refused")) << eng->output();
}

// The socket goes to the group "tarnell" when the engine may give it: as
// root or as a member. Any other user keeps its own group for it, says why
// once and runs on; the mode is 0660 either way. The group is the test's own,
// in a group file that `ip netns exec` puts in place of the host's.
TEST_F(engine_socket, socket_goes_to_the_group_only_from_an_engine_that_may_give_it)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run engines as other users";
    const gid_t tarnell = 61842, nobody = 65534;
    ASSERT_TRUE(ns.set_etc_file("group", "root:x:0:\nnogroup:x:65534:\ntarnell:x:61842:\n"));
    const std::string why = "] may not give the socket to the group tarnell, it keeps the user's own group\n";
    const std::vector<std::string> user = {"setpriv", "--reuid=65534", "--regid=65534"};
    struct tcase {
        const char* what;
        std::vector<std::string> as;
        gid_t gid;
        bool logged; // why the socket kept the engine's own group
    } cases[] = {
        {"root", {}, tarnell, false},
        {"a member", {"--groups=61842"}, tarnell, false},
        {"another user", {"--clear-groups"}, nobody, true},
    };
    for (const tcase& c : cases) {
        temp_dir own;
        const std::string cfg = own.path() + "/cfg";
        std::filesystem::create_directories(cfg);
        std::vector<std::string> argv;
        if (!c.as.empty()) {
            for (const std::string& p : {own.path(), cfg})
                ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0);
            argv = user;
            argv.insert(argv.end(), c.as.begin(), c.as.end());
        }
        argv.insert(argv.end(), {test_paths::tarnell_2, "-c", cfg, "-a"});
        child_process eng(ns.exec(argv), {"TARNELL_ROOT=" + own.path()});
        ASSERT_TRUE(eng.wait_for(engine_running_line)) << c.what << ": " << eng.output();
        struct stat st{};
        ASSERT_EQ(stat((own.path() + "/run/tarnell-2/Tarnell2.Rpc").c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << c.what;
        EXPECT_EQ(st.st_gid, c.gid) << c.what;
        EXPECT_EQ(child_process::exit_code(eng.terminate()), 0) << c.what << ": " << eng.output();
        const std::string& out = eng.output();
        size_t times = 0;
        for (size_t at = out.find(why); at != std::string::npos; at = out.find(why, at + 1))
            ++times;
        EXPECT_EQ(times, c.logged ? 1u : 0u) << c.what << ": " << out;
    }
}

} // namespace
