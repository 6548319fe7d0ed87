// The client as `tarnell-2 --cli`, a process of its own: what a user sees at
// the console and what other users can see of it in the process list, first
// without an engine and against the fake one, then against the engine
// program in the foreground under a temporary root.

#include "cli_test_util.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client2/engine/cli/cli_console.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "platform/local_socket.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/process_memory.h"
#include "support/raw_client.h"
#include "support/test_paths.h"
#include "support/tmpfs_disk.h"
#include "testserver/test_server.h"

namespace {

struct program_result {
    int code = -1;
    std::string out;
    // Standard error, where it was kept apart from the output.
    std::string err;
};

// `as` runs the program through another (setpriv with its options).
program_result run_program(const std::string& root, const std::vector<std::string>& words,
                           const std::vector<std::string>& as = {})
{
    std::vector<std::string> argv(as);
    argv.push_back(test_paths::tarnell_2);
    argv.push_back("--cli");
    argv.insert(argv.end(), words.begin(), words.end());
    child_process p(argv, {"TARNELL_ROOT=" + root});
    program_result r;
    // The exit code as the shell shows it, 254 for -2.
    r.code = static_cast<int8_t>(child_process::exit_code(p.wait_exit(20000)));
    r.out = p.output();
    return r;
}

// As run_program, with standard error apart.
program_result run_program_apart(const std::string& root, const std::vector<std::string>& words)
{
    std::vector<std::string> argv{test_paths::tarnell_2, "--cli"};
    argv.insert(argv.end(), words.begin(), words.end());
    temp_dir dir;
    child_process p(argv, {"TARNELL_ROOT=" + root}, dir.file("stderr"));
    program_result r;
    r.code = static_cast<int8_t>(child_process::exit_code(p.wait_exit(20000)));
    r.out = p.output();
    r.err = temp_dir::read(dir.file("stderr"));
    return r;
}

// The engine takes one change request from command-line clients a second;
// one that comes sooner is answered busy and is tried again. Bounded by
// time, not by tries: a fast machine runs many clients within the engine's
// second.
template <class run_fn>
program_result retry_while_busy(run_fn run, const std::string& progress)
{
    program_result r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        r = run();
    } while (r.out == progress + " failed, busy, try again in a second\n"
             && std::chrono::steady_clock::now() < deadline);
    return r;
}

// A word the client does not know is named with the usage on standard
// error, at once, whether an engine runs or not; the output stays empty.
void expect_unknown_word_named(const std::string& root)
{
    auto start = std::chrono::steady_clock::now();
    program_result r = run_program_apart(root, {"frobnicate"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind("tarnell-2 --cli: unknown command 'frobnicate'\n\n"
                              "Tarnell, a peer-to-peer virtual network client, ver 2.3.1.0\n\n"
                              "  usage: tarnell-2 --cli [command]\n",
                              0))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("attach <web account>")) << r.err;
}

using cli_program = cli_test;

TEST_F(cli_program, an_unknown_word_without_an_engine_is_named_at_once)
{
    expect_unknown_word_named(root_.path());
}

// What the client can judge alone it judges before it looks for an engine
// (there is none here): the error names the command and what is wrong with
// its words, on standard error, and the exit code is 1, not the wait of
// five seconds that ends in "Cannot connect" and 254. Words past those a
// command takes are named too, rather than taken silently.
TEST_F(cli_program, words_it_can_judge_alone_are_refused_without_an_engine)
{
    const struct {
        std::vector<std::string> words;
        const char* err;
    } cases[] = {
        // Network names as the windows count them: 4 to 64 characters.
        {{"create", "ab"}, "create: Network name must be between 4 and 64 characters long\n"},
        {{"join", "ab"}, "join: Network name must be between 4 and 64 characters long\n"},
        {{"do-join", std::string(65, 'n')}, "do-join: Network name must be between 4 and 64 characters long\n"},
        {{"create", "\xe7\x8e\x8b\xe7\x8e\x8b", "pw"}, // two characters in six bytes
         "create: Network name must be between 4 and 64 characters long\n"},
        {{"create", "home-net", ""}, "create: Password cannot be blank\n"},
        {{"set-pass", "net1", ""}, "set-pass: Password cannot be blank\n"},
        {{"proxy-pass", ""}, "proxy-pass: Password cannot be blank\n"},
        {{"set-nick", ""}, "set-nick: the nickname cannot be blank\n"},
        {{"peer", "alice"}, "peer: 'alice' is no client id (three numbers such as 900-000-001)\n"},
        {{"approve", "net1", "111-222"}, "approve: '111-222' is no client id (three numbers such as 900-000-001)\n"},
        // Every command's errors start with its name.
        {{"vpn-alias", "111-222-333", "1.2.3"}, "vpn-alias: ip address is not valid: 1.2.3\n"},
        {{"vpn-alias", "1.2.3.4", "0"}, "vpn-alias: '1.2.3.4' is no client id (three numbers such as 900-000-001)\n"},
        {{"gw-config", "net1", "dhcp", "static", "domain", "x"}, "gw-config: both dhcp and static was specified\n"},
        {{"gw-config", "net1", "bogus"}, "gw-config: invalid argument: 'bogus'\n"},
        // Words past those the command takes.
        {{"list", "extra", "words"}, "list: too many words: 'extra' 'words'\n"},
        {{"logout", "now"}, "logout: too many words: 'now'\n"},
        {{"login", "again"}, "login: 'again' is not retry\n"},
        {{"login", "retry", "now"}, "login: too many words: 'now'\n"},
        {{"join", "home-net", "pw", "x"}, "join: too many words: 'x'\n"},
        {{"evict", "net1", "111-222-333", "x\x1b"}, "evict: too many words: 'x\\x1b'\n"},
        {{"set-ip-mode", "ipv4", "ipv6"}, "set-ip-mode: too many words: 'ipv6'\n"},
        {{"gw-config", "net1", "dhcp", "stray", "words"}, "gw-config: invalid argument for dhcp: 'stray' 'words'\n"},
        {{"gw-config", "net1", "static", "dns", "10.0.0.1", "10.0.0.2", "10.0.0.3"},
         "gw-config: invalid argument for static: '10.0.0.3'\n"},
    };
    for (const auto& c : cases) {
        program_result r = run_program_apart(root_.path(), c.words);
        const std::string name = ::testing::PrintToString(c.words);
        EXPECT_EQ(1, r.code) << name;
        EXPECT_EQ("", r.out) << name;
        EXPECT_EQ(c.err, r.err) << name;
    }
}

TEST_F(cli_program, no_engine_about_five_seconds_then_cannot_connect)
{
    auto start = std::chrono::steady_clock::now();
    program_result r = run_program(root_.path(), {"list"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(-2, r.code);
    // Nothing but the message: the client's log lines never reach the console.
    EXPECT_EQ("Cannot connect to Tarnell service.\n", r.out);
    EXPECT_GE(took, std::chrono::milliseconds(4500));
    EXPECT_LT(took, std::chrono::milliseconds(7000));
}

TEST_F(cli_program, password_word_is_gone_from_the_process_list)
{
    fake_engine eng(socket_path());
    eng.state.state = 17;
    std::string cmdline;
    eng.on_request = [&](const bytes&, fake_engine::link& l) {
        // While the client waits for this answer, look at it as `ps` would.
        std::ifstream f("/proc/" + std::to_string(eng.peer_pid()) + "/cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(f), {});
        l.send(msg_of({5, 1, 0, 0, 0, 0}));
    };
    eng.start();
    program_result r = run_program(root_.path(), {"create", "abcd", "s3cret-pw"});
    ASSERT_TRUE(eng.finish());
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("Creating abcd .. ok\n", r.out);
    EXPECT_NE(std::string::npos, cmdline.find("abcd"));
    EXPECT_EQ(std::string::npos, cmdline.find("s3cret")) << cmdline;
    ASSERT_EQ(1u, requests_after_sync(eng).size());
    EXPECT_NE(std::string::npos, requests_after_sync(eng)[0].find("s3cret-pw"));
}

// Waits for `p` to end while `turn` runs between looks; the result as
// run_program gives it.
program_result finish_program(child_process& p, const std::function<void()>& turn)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = -1;
    while ((status = p.wait_exit(0)) == -1 && std::chrono::steady_clock::now() < deadline)
        turn();
    return {static_cast<int8_t>(child_process::exit_code(status)), p.output(), ""};
}

// `tarnell-2 --cli login` with a terminal of its own for its input, as a
// user who types at it, and its standard error in a file of `dir`.
struct terminal_login {
    terminal_login(const std::string& root, temp_dir& dir, const std::string& name) : err(dir.file(name))
    {
        term = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (term < 0 || grantpt(term) != 0 || unlockpt(term) != 0) {
            ADD_FAILURE() << "no terminal";
            return;
        }
        p = std::make_unique<child_process>(std::vector<std::string>{test_paths::tarnell_2, "--cli", "login"},
                                            std::vector<std::string>{"TARNELL_ROOT=" + root}, err, ptsname(term));
    }
    ~terminal_login()
    {
        p.reset();
        if (term >= 0)
            close(term);
    }
    terminal_login(const terminal_login&) = delete;
    terminal_login& operator=(const terminal_login&) = delete;

    bool says(const std::string& text)
    {
        if (!p)
            return false;
        p->drain();
        return p->output().find(text) != std::string::npos;
    }
    void type(const std::string& line)
    {
        const std::string typed = line + "\n";
        EXPECT_EQ(ssize_t(typed.size()), write(term, typed.data(), typed.size()));
    }
    // Once it ended, while `turn` runs.
    program_result finish(const std::function<void()>& turn)
    {
        if (!p)
            return {};
        program_result r = finish_program(*p, turn);
        r.err = temp_dir::read(err);
        return r;
    }

    std::string err;
    int term = -1;
    std::unique_ptr<child_process> p;
};

// The real engine, offline (it has no servers here): the engine program in
// the foreground.
class cli_real_engine : public cli_test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(cfg_dir());
        // Other users must reach the socket's folder to be refused at the
        // socket itself.
        std::filesystem::permissions(root_.path(), std::filesystem::perms(0755));
        ASSERT_TRUE(ns_.ok());
        engine_ = engine_program_start(test_paths::tarnell_2, ns_, root_.path(), cfg_dir());
        ASSERT_TRUE(engine_->wait_for(engine_running_line)) << engine_->output();
    }
    void TearDown() override
    {
        if (engine_) {
            EXPECT_EQ(0, child_process::exit_code(engine_->terminate())) << engine_->output();
        }
        engine_.reset();
        cli_test::TearDown();
    }
    std::string cfg_dir() const { return root_.path() + "/cfg"; }

    netns ns_{"cli"};
    std::unique_ptr<child_process> engine_;
};

TEST_F(cli_real_engine, status_and_the_checks_before_sending)
{
    program_result r = run_program(root_.path(), {});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(0u, r.out.rfind("  version    : 2.3.1.0\n"
                              "  pid        : " + std::to_string(engine_->pid()) + "\n"
                              "  status     : offline\n",
                              0))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  Web account: \n")) << r.out;

    // The word is named, not answered with the status or the whole help.
    expect_unknown_word_named(root_.path());

    const struct {
        std::vector<std::string> words;
        int code;
        const char* out;
    } cases[] = {
        {{"gw-config", "net1", "static", "net", "10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.0.1", "add",
          "10.1.0.0/7"},
         1, "gw-config: invalid argument for add: '10.1.0.0/7'\n"},
        {{"create", "home-net", "pw"}, 1, "This is an online operation and you are not logged in\n"},
        {{"logout"}, 1, "Already logged out\n"},
        // Sent whatever the login state; an engine without networks.
        {{"list"}, 0, "You have no networks.\n"},
        // Also sent offline; the engine knows no such peer.
        {{"vpn-alias", "111-222-333", "10.1.2.3"}, 1, "peer not found\n"},
    };
    for (const auto& c : cases) {
        program_result got = run_program(root_.path(), c.words);
        EXPECT_EQ(c.code, got.code) << c.words[0];
        EXPECT_EQ(c.out, got.out) << c.words[0];
    }
}

TEST_F(cli_real_engine, other_users_are_refused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the client as another user";
    const std::string refused = "You do not have permission to control the Tarnell service\n"
                                "Run tarnell-2 --cli as root or as a member of the group tarnell\n";
    // Outside the socket's group its mode keeps the user out; with the
    // socket opened to everyone (so whatever groups this machine has) the
    // user reaches the engine, which refuses it in the greeting.
    const std::string path = pipe_socket_path("\\\\.\\pipe\\Tarnell2.Rpc");
    for (mode_t mode : {0660, 0666}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        program_result r = run_program(root_.path(), {"list"},
                                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        EXPECT_EQ(-1, r.code) << std::oct << mode;
        EXPECT_EQ(refused, r.out) << std::oct << mode;
    }
}

// 200 connections that never greet do not keep the client out: each
// greeting waits on its own (one at a time, 500 ms each, they held the
// client off for over 100 s), and the silent ones are closed at the
// greeting's limit.
TEST_F(cli_real_engine, silent_connections_do_not_keep_the_client_out)
{
    const std::string path = pipe_socket_path("\\\\.\\pipe\\Tarnell2.Rpc");
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        int fd = -1;
        ASSERT_EQ(0, local_connect(path, fd)) << i;
        silent.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    program_result r = run_program(root_.path(), {});
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  status     : offline\n")) << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        EXPECT_EQ(1, poll(&p, 1, 5000));
        EXPECT_EQ(0, read(fd, &byte, 1)) << "closed without an answer";
        close(fd);
    }
}

// A folder and settings file made readable to others by hand: the engine
// makes the folder private at its start, and a change of a secret leaves
// the file owner-only.
TEST_F(cli_program, a_loose_configuration_is_made_private)
{
    const std::string cfg = root_.path() + "/cfg";
    std::filesystem::create_directories(cfg);
    temp_dir::write(cfg + "/t2-engine.cfg", "Conn.Mask 1\n");
    std::filesystem::permissions(cfg, std::filesystem::perms(0755));
    std::filesystem::permissions(cfg + "/t2-engine.cfg", std::filesystem::perms(0644));
    netns ns("cli");
    ASSERT_TRUE(ns.ok());
    auto engine = engine_program_start(test_paths::tarnell_2, ns, root_.path(), cfg);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
    EXPECT_NE(std::string::npos, engine->output().find("cfg: [" + cfg + "] was mode 755, now 700")) << engine->output();

    program_result r = run_program(root_.path(), {"proxy-pass", "X"});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("Setting password for proxy .. ok.\n", r.out);
    struct stat st;
    ASSERT_EQ(0, stat(cfg.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((cfg + "/t2-engine.cfg").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, child_process::exit_code(engine->terminate())) << engine->output();
}

// The engine program and the test control server, which runs on this
// test's loop inside the engine's namespace; the test turns that loop while
// a client runs. Each engine gets a settings folder of its own.
class cli_engine_and_server : public cli_test {
protected:
    explicit cli_engine_and_server(const char* tag) : ns_(tag) {}

    void start_server(ts_script script = ts_script::login())
    {
        if (!evl_default().initialised())
            evl_default().init();
        ASSERT_TRUE(ns_.ok());
        ts_options options;
        options.server_key = ts_test_server_key();
        server_ = std::make_unique<test_control_server>(options, std::move(script));
        bool ok = false;
        ns_.enter([&] { ok = server_->start(); });
        ASSERT_TRUE(ok);
    }
    void TearDown() override
    {
        if (engine_) {
            engine_->stop();
            engine_.reset();
        }
        server_.reset();
        cli_test::TearDown();
    }
    std::string cfg_dir() const { return root_.path() + "/cfg" + std::to_string(engines_); }
    uint16_t server_port() { return server_->port(ts_kind::native); }

    // A settings folder of its own for the next engine, which trusts the
    // server's key: the engine enrols with the server, which signs with it.
    void next_folder()
    {
        engines_++;
        std::filesystem::create_directories(cfg_dir());
        temp_dir::write(cfg_dir() + "/t2-server.key", ts_server_pub_record(*ts_test_server_key()));
    }
    // The engine, to log in at `port` of 127.0.0.1 in the namespace; `extra`
    // are more lines of its settings.
    void start_engine(uint16_t port, const std::string& extra = "")
    {
        temp_dir::write(cfg_dir() + "/t2-engine.cfg",
                        "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " + std::to_string(port) +
                            "\n" + extra);
        engine_ = engine_program_start(test_paths::tarnell_2, ns_, root_.path(), cfg_dir());
        ASSERT_TRUE(engine_->wait_for(engine_running_line)) << engine_->output();
    }

    // With `err_apart_`, standard error goes to the result's `err` rather
    // than into its output. Standard input is /dev/null, or the file `in`.
    program_result cli(const std::vector<std::string>& words, const std::string& in = "")
    {
        std::vector<std::string> argv{test_paths::tarnell_2, "--cli"};
        argv.insert(argv.end(), words.begin(), words.end());
        temp_dir dir;
        child_process p(argv, {"TARNELL_ROOT=" + root_.path()}, err_apart_ ? dir.file("stderr") : std::string(), in);
        program_result r = finish_program(p, [] { evl_default().run_once(10); });
        if (err_apart_)
            r.err = temp_dir::read(dir.file("stderr"));
        return r;
    }
    program_result change(const std::vector<std::string>& words, const std::string& progress,
                          const std::string& in = "")
    {
        return retry_while_busy([&] { return cli(words, in); }, progress);
    }

    netns ns_;
    bool err_apart_ = false;
    std::unique_ptr<test_control_server> server_;
    std::unique_ptr<child_process> engine_;
    int engines_ = 0;
};

// The engine program logged in to the test control server.
class cli_online_engine : public cli_engine_and_server {
protected:
    cli_online_engine() : cli_engine_and_server("cliol") {}
    void SetUp() override
    {
        ts_script script = ts_script::requests();
        // Every join needs the owner's approval on this server.
        script.add_first(ts_reply(9, bytes("\x09\xe7", 2)));
        start_server(std::move(script));
        next_folder();
        start_engine(server_port());
    }
};

TEST_F(cli_online_engine, login_then_network_requests)
{
    program_result r = cli({"login"});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(0u, r.out.rfind("Logging in ..", 0)) << r.out;
    EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - 4)) << r.out << engine_->output();

    r = cli({"create", "abc"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("create: Network name must be between 4 and 64 characters long\n", r.out);

    // A client without a web account may not create: the servers' 167,
    // which the dialogs hand to the main window, is worded here too.
    server_->script.add_first(ts_reply(6, bytes("\x06\xa7", 2)));
    r = change({"create", "home-net", "pw"}, "Creating home-net ..");
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Creating home-net .. failed, this client must first be attached to a web account (attach <web "
              "account>)\n",
              r.out);

    r = change({"join", "net1", "pw"}, "Joining net1 ..");
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Joining net1 .. failed, manual approval required, try with 'do-join'\n", r.out);

    r = change({"do-join", "net1", "pw"}, "Joining net1 ..");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("Joining net1 .. ok, request sent, waiting for approval\n", r.out);
    EXPECT_EQ(2u, server_->of_type(9).size());
}

// A join with the right password right after one that the server refused
// comes within the engine's second (one change a second from command-line
// clients): it waits that out and goes, where it ended "failed, busy, try
// again in a second".
TEST_F(cli_online_engine, a_join_right_after_a_refused_one_waits_out_the_engines_limit)
{
    program_result r = cli({"login"});
    ASSERT_EQ(0, r.code) << r.out << engine_->output();
    ts_rule refused = ts_reply(9, bytes("\x09\x18", 2)); // invalid password
    refused.times = 1;
    server_->script.add_first(refused);
    r = change({"join", "net1", "Wrong-pw"}, "Joining net1 ..");
    EXPECT_EQ("Joining net1 .. failed, invalid password\n", r.out);

    r = cli({"do-join", "net1", "Right-pw"});
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_EQ("Joining net1 .. ok, request sent, waiting for approval\n", r.out);
    ASSERT_EQ(2u, server_->of_type(9).size());
    const bytes sent = server_->of_type(9).back().payload;
    EXPECT_NE(std::string::npos, std::string(sent.begin(), sent.end()).find("Right-pw"));
}

// A password typed at the prompt, at a terminal and through a pipe, leaves
// no copy in the client while it waits for the servers' answer, which the
// test server holds back: the C library read the whole line (and more of a
// pipe) into stdin's buffer, where it stayed for the whole wait while the
// client's own copies were wiped. A line follows the password's, which the
// client must not take in with it. A join, which holds its password to
// send it again while the engine answers busy, holds it only until the
// engine has taken the request.
TEST_F(cli_online_engine, a_password_typed_at_the_prompt_leaves_no_copy_in_the_client)
{
    // The engine may have logged in by itself at its start.
    program_result r = cli({"login"});
    ASSERT_TRUE(r.code == 0 || r.out == "Already logged in.\n") << r.out << engine_->output();
    // The create and the join reach the server and are not answered.
    for (uint8_t type : {6, 9}) {
        ts_rule hold;
        hold.type = type;
        server_->script.add_first(hold);
    }

    const struct {
        const char* kind;
        bool terminal;
        const char* password;
        const char* command;
        uint8_t type; // the server's message
    } cases[] = {
        {"a pipe", false, "Pq7x-Zw3K-d9vL-m2Tq", "create", 6},
        {"a terminal", true, "Tr4k-Wq8z-Nv6b-Hy3J", "create", 6},
        {"a join at a terminal", true, "Jn5w-Rt2q-Xc8m-Lp4D", "join", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The program's input: a pipe (a FIFO of the test's folder, held
        // open for writing here) or a terminal's other side.
        temp_dir dir;
        int writer = -1;
        std::unique_ptr<child_process> p;
        // The engine takes one change a second from command-line clients:
        // a create answered busy is typed again.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t creates = server_->of_type(c.type).size();
            std::string in_path;
            if (c.terminal) {
                writer = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(writer, 0);
                ASSERT_EQ(0, grantpt(writer));
                ASSERT_EQ(0, unlockpt(writer));
                in_path = ptsname(writer);
            } else {
                in_path = dir.file("stdin");
                unlink(in_path.c_str());
                ASSERT_EQ(0, mkfifo(in_path.c_str(), 0600));
                writer = open(in_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(writer, 0);
            }
            p = std::make_unique<child_process>(
                std::vector<std::string>{test_paths::tarnell_2, "--cli", c.command, "home-net"},
                std::vector<std::string>{"TARNELL_ROOT=" + root_.path()}, "", in_path);
            const std::string typed = std::string(c.password) + "\nthe next line\n";
            ASSERT_EQ(ssize_t(typed.size()), write(writer, typed.data(), typed.size()));
            ASSERT_TRUE(p->wait_for(" home-net ..")) << p->output();
            // Until the create reaches the server, or the engine said busy.
            const std::string busy = "busy, try again in a second";
            auto sent = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (server_->of_type(c.type).size() == creates && p->output().find(busy) == std::string::npos
                   && std::chrono::steady_clock::now() < sent) {
                evl_default().run_once(10);
                p->drain();
            }
            if (p->output().find(busy) == std::string::npos || std::chrono::steady_clock::now() > deadline) {
                ASSERT_EQ(creates + 1, server_->of_type(c.type).size()) << p->output() << engine_->output();
                break;
            }
            close(writer);
        }

        // The request left before the client wiped its own copies: they
        // may still be there for a moment, while a copy in stdin's buffer
        // stays for the whole wait.
        std::vector<size_t> found;
        auto wiped = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            found = password_copies_in_memory(p->pid(), c.password);
        } while (std::any_of(found.begin() + 1, found.end(), [](size_t n) { return n != 0; })
                 && std::chrono::steady_clock::now() < wiped);
        for (size_t form = 1; form < found.size(); form++)
            EXPECT_EQ(0u, found[form]) << "form " << form;
        // The line after the password's is still there to be read.
        if (!c.terminal) {
            p->stop();
            char rest[64];
            const ssize_t n = read(writer, rest, sizeof rest);
            EXPECT_EQ("the next line\n", std::string(rest, n > 0 ? size_t(n) : 0));
        }
        close(writer);
    }
}

// A login that fails names why, and what to do, on standard error in the
// main window's words for the same record, after the progress line on the
// output; exit code 1. The engine program, with the test control server on
// this test's loop inside its namespace, or a closed port there.
class cli_refused_login : public cli_engine_and_server {
protected:
    cli_refused_login() : cli_engine_and_server("clirf") { err_apart_ = true; }
    void SetUp() override { start_server(); }

    // A login that must succeed, and a logout after it.
    void login_and_out()
    {
        program_result r = change({"login"}, "Logging in ..");
        ASSERT_EQ(0, r.code) << r.out << r.err << engine_->output();
        r = change({"logout"}, "Logging out ..");
        ASSERT_EQ(0, r.code) << r.out << r.err;
    }
    // An account with the login password `password`, which the engine
    // learnt as it logged in, and then does not keep: "Remember login
    // password" off and the password gone, as after a start of the engine
    // with it off, the settings as a window sends them.
    void login_password_not_kept(const std::string& password)
    {
        next_folder();
        start_engine(server_port());
        login_and_out();
        account().bits |= 0x80000000;
        login_and_out();
        account().pass = password;
        ASSERT_NO_FATAL_FAILURE(forget_login_password());
    }
    // The engine holds no login password and keeps none, as after its
    // start with "Remember login password" off: the settings as a window
    // sends them.
    void forget_login_password()
    {
        raw_client ui;
        shared_config cfg;
        ASSERT_TRUE(engine_settings(ui, cfg));
        cfg.save_pass = false;
        cfg.login_pass.clear();
        bytes m = msg_of(IPC_set_config);
        shared_config_write(m, cfg);
        ASSERT_TRUE(ui.send(m));
        bytes answer;
        ASSERT_TRUE(ui.wait_event(IPC_set_config, answer));
        ASSERT_EQ(msg_of({IPC_set_config, IPCR_ok}), answer);
    }
    // The password as above, then a wrong one typed at `login` that the
    // servers refuse, which drops it.
    void a_typed_password_refused(const std::string& password, temp_dir& dir)
    {
        login_password_not_kept(password);
        temp_dir::write(dir.file("wrong"), "Wrong0\n");
        program_result r = change({"login"}, "Login password: \nLogging in ..", dir.file("wrong"));
        ASSERT_EQ(1, r.code) << r.out << r.err << engine_->output();
    }
    // Turns the test's loop, which runs the server, until `done` or 60
    // seconds.
    bool turn_until(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            evl_default().run_once(10);
            engine_->drain();
        }
        return done();
    }
    program_result finish(terminal_login& l)
    {
        return l.finish([this] {
            evl_default().run_once(10);
            engine_->drain();
        });
    }
    // Three logins at once at terminals, for an account whose login
    // password the engine does not hold: the first's password, typed
    // wrong, waits at the server while the other two join its login; the
    // server refuses it, and the other two ask for the password at the same
    // moment (`logins` has all three). `proofs` counts the server's proofs
    // before the first's.
    void three_logins(std::vector<std::unique_ptr<terminal_login>>& logins, temp_dir& dir, size_t& proofs)
    {
        const std::string joined = "Another login is under way, with the login password that Tarnell holds, not "
                                   "one typed here: this login waits for its answer.\nLogging in ..";
        ts_rule hold; // the first's proof is answered when the test says
        hold.type = msg_auth;
        hold.times = 1;
        server_->script.add_first(hold);
        proofs = server_->of_type(msg_auth).size();
        logins.push_back(std::make_unique<terminal_login>(root_.path(), dir, "first-err"));
        terminal_login& first = *logins.back();
        ASSERT_TRUE(turn_until([&] { return first.says("Login password: "); })) << first.p->output();
        first.type("Wrong0");
        ASSERT_TRUE(turn_until([&] { return server_->of_type(msg_auth).size() == proofs + 1; }))
            << first.p->output() << engine_->output();
        for (const char* err : {"second-err", "third-err"}) {
            logins.push_back(std::make_unique<terminal_login>(root_.path(), dir, err));
            terminal_login& l = *logins.back();
            ASSERT_TRUE(turn_until([&] { return l.says(joined); })) << l.p->output();
        }
        server_->send_all(bytes{char(msg_auth), 5});
        program_result r = finish(first);
        ASSERT_EQ(1, r.code) << r.out << r.err;
        for (size_t i = 1; i < logins.size(); i++) {
            terminal_login& l = *logins[i];
            ASSERT_TRUE(turn_until([&] { return l.says(joined + " failed\nLogin password: "); })) << l.p->output();
        }
    }
    // The settings record that the engine gives a window that connects.
    bool engine_settings(raw_client& ui, shared_config& cfg)
    {
        ui.idle = [] { evl_default().run_once(10); };
        if (!ui.connect(socket_path()) || !ui.handshake(false))
            return false;
        parser p(ui.sync_answer);
        p.take(1);
        shared_config_read(p, cfg);
        return true;
    }
    // `login` with a terminal for its input, at which `typed` is typed. The
    // settings record that a login with a typed password sends first may
    // be answered busy: the login is then run again.
    program_result login_at_terminal(const std::string& typed)
    {
        return retry_while_busy(
            [&] {
                program_result r;
                const int term = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (term < 0 || grantpt(term) != 0 || unlockpt(term) != 0) {
                    ADD_FAILURE() << "no terminal";
                    return r;
                }
                temp_dir dir;
                child_process p({test_paths::tarnell_2, "--cli", "login"}, {"TARNELL_ROOT=" + root_.path()},
                                dir.file("stderr"), ptsname(term));
                EXPECT_EQ(ssize_t(typed.size()), write(term, typed.data(), typed.size()));
                r = finish_program(p, [] { evl_default().run_once(10); });
                r.err = temp_dir::read(dir.file("stderr"));
                close(term);
                return r;
            },
            "Login password: \nLogging in ..");
    }
    // The server's account of the client that the engine enrolled.
    ts_account& account()
    {
        ts_account* a = server_->login.accounts.find(engine_id());
        EXPECT_TRUE(a) << engine_id();
        return *a;
    }
    // The client id that the engine keeps (its value padded to a column).
    std::string engine_id()
    {
        const std::string id = temp_dir::read(cfg_dir() + "/t2-engine.id");
        const std::string key = "Core.Username";
        const size_t at = id.find(key);
        if (at == std::string::npos)
            return {};
        const size_t from = id.find_first_not_of(' ', at + key.size());
        return id.substr(from, id.find('\n', from) - from);
    }
};

TEST_F(cli_refused_login, says_why_and_what_to_do)
{
    const struct {
        const char* kind;
        // Brings the engine to the login that fails.
        std::function<void()> before;
        const char* why;
    } cases[] = {
        // The account has a login password, and the server no longer takes
        // the one that this computer saved.
        {"a refused login password",
         [this] {
             start_engine(server_port());
             login_and_out();
             account().bits |= 0x80000000;
             // The engine learns the account's bits as it logs in.
             login_and_out();
             account().pass = "changed elsewhere";
         },
         "login password refused (the server's code 5): tarnell-2 --cli login at a terminal asks for it again, or "
         "enter it in the Tarnell window (tarnell-2-ui), whose power button asks for it"},
        // No login password: the server no longer takes the one that the
        // engine keeps from the enrolment.
        {"a refused kept password",
         [this] {
             start_engine(server_port());
             login_and_out();
             account().pass = "changed elsewhere";
         },
         "this computer's password refused (the server's code 5): tell your Tarnell administrator"},
        // A client id without a password proves itself with the computer's
        // key, which this server has never seen.
        {"a refused key",
         [this] {
             temp_dir::write(cfg_dir() + "/t2-engine.id", "Core.Username 900-000-001\n");
             start_engine(server_port());
         },
         "this computer's key refused (the server's code 5): tell your Tarnell administrator"},
        // Nothing listens at the port: the namespace is the test's own.
        {"an unreachable server", [this] { start_engine(9); },
         "Server connection closed, type: OS error (Connection refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        next_folder();
        c.before();
        ASSERT_TRUE(engine_) << c.kind;
        program_result r = change({"login"}, "Logging in ..");
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(0u, r.out.rfind("Logging in ..", 0)) << r.out;
        EXPECT_EQ(" failed\n", r.out.substr(r.out.size() - 8)) << r.out;
        EXPECT_EQ(std::string(c.why) + "\n", r.err) << engine_->output();
        engine_->stop();
        engine_.reset();
    }
}

// A logout after a login that ended stopped ("not connected", and why, as
// the window's status line says it): nothing is left to stop, and the
// engine goes offline and says so, so the client ends at once with success
// (it waited 360 s for a state that never came and failed); a second
// logout finds it logged out. The client's own deadline of 20 s is the
// limit, not a timing.
TEST_F(cli_refused_login, logout_after_a_stopped_login_ends_offline_at_once)
{
    const struct {
        const char* kind;
        std::function<void()> before;
        const char* why;
    } cases[] = {
        {"a refused login",
         [this] {
             temp_dir::write(cfg_dir() + "/t2-engine.id", "Core.Username 900-000-001\n");
             start_engine(server_port());
         },
         "this computer's key refused (the server's code 5): tell your Tarnell administrator"},
        {"an unreachable server", [this] { start_engine(9); },
         "Server connection closed, type: OS error (Connection refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        next_folder();
        c.before();
        ASSERT_TRUE(engine_);
        program_result r = change({"login"}, "Logging in ..");
        ASSERT_EQ(1, r.code) << r.out << r.err;
        // The engine's own login at its start may end just before the
        // client's request comes, which then starts another that ends the
        // same way: the status is looked at until it says so.
        const std::string stopped = "  status     : not connected -- " + std::string(c.why) + "\n";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            r = cli({});
        } while (r.out.find(stopped) == std::string::npos && std::chrono::steady_clock::now() < deadline);
        ASSERT_NE(std::string::npos, r.out.find(stopped)) << r.out << r.err;

        r = change({"logout"}, "Logging out ..");
        EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
        EXPECT_EQ("Logging out .. ok\n", r.out);
        EXPECT_EQ("", r.err);
        r = cli({});
        EXPECT_NE(std::string::npos, r.out.find("  status     : offline\n")) << r.out;
        r = cli({"logout"});
        EXPECT_EQ(1, r.code);
        EXPECT_EQ("Already logged out\n", r.out);
        engine_->stop();
        engine_.reset();
    }
}

// A TCP listener on 127.0.0.1 in the namespace whose queue one connection
// fills and that never accepts it: the kernel drops the SYN of every later
// connection, which so waits in "connecting" for as long as it is given.
class full_listener {
public:
    explicit full_listener(const netns& ns)
    {
        ns.enter([&] {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 0) != 0
                || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                return;
            filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (filler_ >= 0 && connect(filler_, reinterpret_cast<sockaddr*>(&a), len) == 0)
                port = ntohs(a.sin_port);
        });
    }
    ~full_listener()
    {
        if (filler_ >= 0)
            close(filler_);
        if (fd_ >= 0)
            close(fd_);
    }
    full_listener(const full_listener&) = delete;
    full_listener& operator=(const full_listener&) = delete;

    uint16_t port = 0; // 0 when it could not be set up

private:
    int fd_ = -1;
    int filler_ = -1;
};

// A login that the user stops (a logout from another client; the window's
// power button sends the same request) ends at once, failed, and says that
// it was stopped: it waited 360 s for a state that never came. Stopped
// while its connection waits, and while the server holds back its answer
// to the hello. The client's own deadline of 20 s is the limit, not a
// timing.
TEST_F(cli_refused_login, a_login_stopped_by_a_logout_ends_at_once)
{
    full_listener full(ns_);
    ASSERT_NE(0, full.port);
    ts_rule hold;
    hold.type = msg_helo;
    server_->script.add_first(hold);
    const struct {
        const char* kind;
        uint16_t port;
        const char* status; // the engine's state while the login waits
    } cases[] = {
        {"connecting", full.port, "connecting..."},
        {"the hello unanswered", server_port(), "connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        next_folder();
        // The login is the client's, not one of the engine's start.
        start_engine(c.port, "Core.AutoLogin 0\n");
        temp_dir dir;
        child_process login({test_paths::tarnell_2, "--cli", "login"}, {"TARNELL_ROOT=" + root_.path()},
                            dir.file("stderr"));
        const std::string waiting = "  status     : " + std::string(c.status) + "\n";
        program_result r;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            r = cli({});
        } while (r.out.find(waiting) == std::string::npos && std::chrono::steady_clock::now() < deadline);
        ASSERT_NE(std::string::npos, r.out.find(waiting)) << r.out << engine_->output();

        r = change({"logout"}, "Logging out ..");
        EXPECT_EQ(0, r.code);
        EXPECT_EQ("Logging out .. ok\n", r.out);

        r = finish_program(login, [] { evl_default().run_once(10); });
        EXPECT_EQ(1, r.code) << r.out << engine_->output();
        EXPECT_EQ(0u, r.out.rfind("Logging in ..", 0)) << r.out;
        EXPECT_EQ(" failed\n", r.out.substr(r.out.size() - std::min<size_t>(8, r.out.size()))) << r.out;
        EXPECT_EQ("the login was stopped: Tarnell went offline before it was logged in (a logout, or the power "
                  "button of the Tarnell window)\n",
                  temp_dir::read(dir.file("stderr")));
        engine_->stop();
        engine_.reset();
    }
}

// An account with a login password that the engine does not keep
// ("Remember login password" off): the status says that the password is
// needed, and `login` sends no login without it, which the server could
// only refuse. With no password typed at its prompt it sends nothing and
// says where to enter it; one typed there goes to the engine, and the
// login with it succeeds.
TEST_F(cli_refused_login, an_unkept_login_password_is_asked_for_and_no_login_goes_without_it)
{
    const std::string password = "Right4Login";
    login_password_not_kept(password);

    program_result r = cli({});
    EXPECT_EQ(0, r.code);
    EXPECT_NE(std::string::npos,
              r.out.find("  status     : offline -- login password needed: tarnell-2 --cli login asks for it\n"))
        << r.out;

    // Nothing typed (the input is empty): nothing sent. A login that went
    // out would be answered busy within the engine's second; it is given
    // again.
    const size_t helos = server_->of_type(msg_helo).size();
    r = change({"login"}, "Logging in ..");
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("Login password: \n", r.out);
    EXPECT_EQ("no login password entered, so no login was sent: type it at the prompt of tarnell-2 --cli login, or "
              "enter it in the Tarnell window (tarnell-2-ui), whose power button asks for it\n",
              r.err);
    r = cli({});
    EXPECT_NE(std::string::npos, r.out.find("  status     : offline -- login password needed")) << r.out;
    EXPECT_EQ(helos, server_->of_type(msg_helo).size()) << engine_->output();

    // Typed at the prompt. While the login waits for the server, whose
    // loop (this test's) does not turn meanwhile, the client keeps no copy
    // of the password: the engine's is the one.
    temp_dir dir;
    temp_dir::write(dir.file("stdin"), password + "\n");
    // The engine takes one change a second from command-line clients: a
    // login whose settings record is answered busy is typed again.
    const std::string busy = "busy, try again in a second";
    const std::string took = "cfg: connection mask"; // the engine's line for a settings record
    std::unique_ptr<child_process> typed;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        engine_->drain();
        const size_t from = engine_->output().size();
        typed = std::make_unique<child_process>(std::vector<std::string>{test_paths::tarnell_2, "--cli", "login"},
                                                std::vector<std::string>{"TARNELL_ROOT=" + root_.path()},
                                                dir.file("stderr"), dir.file("stdin"));
        ASSERT_TRUE(typed->wait_for("Logging in ..")) << typed->output();
        while (!engine_->wait_for(took, 100, from) && typed->output().find(busy) == std::string::npos
               && std::chrono::steady_clock::now() < deadline)
            typed->drain();
    } while (typed->output().find(busy) != std::string::npos && std::chrono::steady_clock::now() < deadline);
    std::vector<size_t> found;
    do {
        found = password_copies_in_memory(typed->pid(), password);
    } while (std::any_of(found.begin() + 1, found.end(), [](size_t n) { return n != 0; })
             && std::chrono::steady_clock::now() < deadline);
    for (size_t form = 1; form < found.size(); form++)
        EXPECT_EQ(0u, found[form]) << "form " << form;
    r = finish_program(*typed, [] { evl_default().run_once(10); });
    r.err = temp_dir::read(dir.file("stderr"));
    EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ(0u, r.out.rfind("Login password: \nLogging in ..", 0)) << r.out;
    EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(helos + 1, server_->of_type(msg_helo).size());
}

// A login password typed at the prompt that the server refused is not sent
// again: the engine drops it, as it keeps none ("Remember login password"
// off), and the status says that it was refused and what to do. `login`
// asks for it again at a terminal; from a script, which would give the same
// one, it sends nothing and says why. The refused one was sent again by
// every later login, without a word but "not connected". A login password
// has the settings file's 239 bytes, as in the window: a line over them
// (one the prompt reads whole, one longer than it reads) is refused as too
// long, with the limit, not taken for no password and never cut; one of
// 239 is a password. The prompt sent up to 255 bytes.
TEST_F(cli_refused_login, a_refused_login_password_is_not_sent_again)
{
    const std::string password = "Right4Login";
    login_password_not_kept(password);
    temp_dir dir;
    temp_dir::write(dir.file("wrong"), std::string(cfg_secret_max, 'x') + "\n");
    temp_dir::write(dir.file("right"), password + "\n");
    const size_t helos = server_->of_type(msg_helo).size();

    for (size_t length : {cfg_secret_max + 1, cli_console::password_max + 1}) {
        temp_dir::write(dir.file("long"), std::string(length, 'x') + "\n");
        program_result r = cli({"login"}, dir.file("long"));
        EXPECT_EQ(1, r.code) << length;
        EXPECT_EQ("Login password: \n", r.out) << length;
        EXPECT_EQ("the login password typed is longer than 239 bytes, the most a login password may have, so no "
                  "login was sent\n",
                  r.err)
            << length;
        EXPECT_EQ(helos, server_->of_type(msg_helo).size()) << length;
    }

    const std::string refused = "login password refused (the server's code 5): tarnell-2 --cli login at a terminal "
                                "asks for it again, or enter it in the Tarnell window (tarnell-2-ui), whose power "
                                "button asks for it";
    program_result r = change({"login"}, "Login password: \nLogging in ..", dir.file("wrong"));
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(0u, r.out.rfind("Login password: \nLogging in ..", 0)) << r.out;
    EXPECT_EQ(" failed\n", r.out.substr(r.out.size() - std::min<size_t>(8, r.out.size()))) << r.out;
    EXPECT_EQ(refused + "\n", r.err) << engine_->output();
    EXPECT_EQ(helos + 1, server_->of_type(msg_helo).size());
    {
        raw_client ui;
        shared_config cfg;
        ASSERT_TRUE(engine_settings(ui, cfg));
        EXPECT_EQ("", cfg.login_pass);
        EXPECT_FALSE(cfg.save_pass);
    }
    r = cli({});
    EXPECT_NE(std::string::npos, r.out.find("  status     : not connected -- " + refused + "\n")) << r.out;

    // A script: nothing sent, though it gives the right one.
    r = cli({"login"}, dir.file("right"));
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("login password refused (the server's code 5), and no terminal to ask for it again at, so no login was "
              "sent: run tarnell-2 --cli login at a terminal, or enter it in the Tarnell window (tarnell-2-ui), whose "
              "power button asks for it\n",
              r.err);
    EXPECT_EQ(helos + 1, server_->of_type(msg_helo).size()) << engine_->output();

    r = login_at_terminal(password + "\n");
    EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ(0u, r.out.rfind("Login password: \nLogging in ..", 0)) << r.out;
    EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(helos + 2, server_->of_type(msg_helo).size());
}

// The scenario of a slow answer: after a refusal, a window's login with
// another wrong password waits for the server, which holds its answer, while
// `login` at a terminal asks for the password and hands the right one to
// the engine. The server then refuses the window's. The engine dropped
// whatever password it held, the typed one never sent, and `login` said
// that it was refused; now the typed one goes out and the login succeeds.
TEST_F(cli_refused_login, a_password_typed_while_a_login_waits_for_its_refusal_is_kept_and_sent)
{
    const std::string password = "Right4Login";
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(a_typed_password_refused(password, dir));
    program_result r;

    ts_rule hold; // the window's proof is answered when the test says
    hold.type = msg_auth;
    hold.times = 1;
    server_->script.add_first(hold);
    const size_t proofs = server_->of_type(msg_auth).size();
    raw_client ui;
    shared_config cfg;
    ASSERT_TRUE(engine_settings(ui, cfg));
    cfg.login_pass = "Wrong1";
    bytes m = msg_of(IPC_set_config);
    shared_config_write(m, cfg);
    ASSERT_TRUE(ui.send(m));
    bytes answer;
    ASSERT_TRUE(ui.wait_event(IPC_set_config, answer));
    ASSERT_TRUE(ui.send(with_u8(msg_of(IPC_login), 0)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto turn_until = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            evl_default().run_once(10);
            engine_->drain();
        }
        return done();
    };
    ASSERT_TRUE(turn_until([&] { return server_->of_type(msg_auth).size() == proofs + 1; })) << engine_->output();

    // The engine takes one change a second from command-line clients: a
    // login whose settings record is answered busy is typed again. The
    // refusal goes once the login that follows the settings has reached the
    // engine, which holds the typed password by then.
    const std::string busy = "busy, try again in a second";
    const std::string login_request = "ses: connmgr_go_online, reconnect 0";
    std::unique_ptr<child_process> typed;
    int term = -1;
    size_t from = 0;
    do {
        if (term >= 0)
            close(term);
        term = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(term, 0);
        ASSERT_EQ(0, grantpt(term));
        ASSERT_EQ(0, unlockpt(term));
        engine_->drain();
        from = engine_->output().size();
        typed = std::make_unique<child_process>(std::vector<std::string>{test_paths::tarnell_2, "--cli", "login"},
                                                std::vector<std::string>{"TARNELL_ROOT=" + root_.path()},
                                                dir.file("stderr"), ptsname(term));
        const std::string line = password + "\n";
        ASSERT_EQ(ssize_t(line.size()), write(term, line.data(), line.size()));
        turn_until([&] {
            typed->drain();
            return engine_->output().find(login_request, from) != std::string::npos
                || typed->output().find(busy) != std::string::npos;
        });
    } while (typed->output().find(busy) != std::string::npos && std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(std::string::npos, engine_->output().find(login_request, from)) << typed->output() << engine_->output();

    server_->send_all(bytes{char(msg_auth), 5});
    r = finish_program(*typed, [&] {
        evl_default().run_once(10);
        engine_->drain();
    });
    r.err = temp_dir::read(dir.file("stderr"));
    close(term);
    EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ(0u, r.out.rfind("Login password: \nLogging in ..", 0)) << r.out;
    EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
    EXPECT_EQ("", r.err);
    // The window's proof, then the typed one's on the same connection.
    EXPECT_EQ(proofs + 2, server_->of_type(msg_auth).size());
    raw_client later;
    ASSERT_TRUE(engine_settings(later, cfg));
    EXPECT_EQ(password, cfg.login_pass);
}

// A second `login` started while the first one's login waits for the
// server's answer to the password typed at it: the second's user typed
// none, so it says that another login is under way and waits for its
// answer; the refusal of that password is not told as its own. At a
// terminal it then asks for the password and logs in with it; from a script
// it sends nothing and says why. It was not asked, joined the login and
// said "login password refused" for a password its user never typed.
TEST_F(cli_refused_login, a_login_started_while_another_waits_for_its_answer_is_not_told_its_refusal)
{
    const std::string password = "Right4Login";
    login_password_not_kept(password);
    const std::string joined = "Another login is under way, with the login password that Tarnell holds, not one "
                               "typed here: this login waits for its answer.\nLogging in ..";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto turn_until = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            evl_default().run_once(10);
            engine_->drain();
        }
        return done();
    };
    // `login` with `in` for its input, or a new terminal (`term`, which
    // the caller closes) when `in` is empty, started again while the engine
    // answers it busy (one change a second from command-line clients);
    // then the test's loop turns until `started` says that it is under way.
    const std::string busy = "busy, try again in a second";
    auto start_login = [&](const std::string& in, int& term, const std::string& err,
                           const std::function<bool(child_process&, size_t)>& started) {
        std::unique_ptr<child_process> p;
        do {
            if (term >= 0)
                close(term);
            term = -1;
            std::string input = in;
            if (input.empty()) {
                term = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (term < 0 || grantpt(term) != 0 || unlockpt(term) != 0) {
                    ADD_FAILURE() << "no terminal";
                    return p;
                }
                input = ptsname(term);
            }
            engine_->drain();
            const size_t from = engine_->output().size();
            p = std::make_unique<child_process>(std::vector<std::string>{test_paths::tarnell_2, "--cli", "login"},
                                                std::vector<std::string>{"TARNELL_ROOT=" + root_.path()}, err, input);
            turn_until([&] {
                p->drain();
                return started(*p, from) || p->output().find(busy) != std::string::npos;
            });
        } while (p->output().find(busy) != std::string::npos && std::chrono::steady_clock::now() < deadline);
        return p;
    };
    const std::string login_request = "ses: connmgr_go_online, reconnect 0";
    const std::string own_refusal = "login password refused (the server's code 5): tarnell-2 --cli login at a "
                                    "terminal asks for it again, or enter it in the Tarnell window (tarnell-2-ui), "
                                    "whose power button asks for it\n";

    const struct {
        const char* kind;
        bool terminal;
        const char* err; // the second's standard error
    } cases[] = {
        // First, as it ends logged in, which clears the refusal: after one,
        // a login asks at a terminal at once.
        {"at a terminal", true,
         "the other login's password was refused (the server's code 5), not one typed here: this login asks for "
         "it\n"},
        {"from a script", false,
         "the other login's password was refused (the server's code 5), not one typed here, and no terminal to ask "
         "for it at, so no login was sent: run tarnell-2 --cli login at a terminal, or enter it in the Tarnell "
         "window (tarnell-2-ui), whose power button asks for it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        temp_dir dir;
        temp_dir::write(dir.file("right"), password + "\n");
        ts_rule hold; // the first's proof is answered when the test says
        hold.type = msg_auth;
        hold.times = 1;
        server_->script.add_first(hold);
        const size_t proofs = server_->of_type(msg_auth).size();

        // The first types a wrong password; its proof waits at the server.
        int first_term = -1;
        std::unique_ptr<child_process> first =
            start_login("", first_term, dir.file("first-err"), [&](child_process& p, size_t) {
                if (p.output() == "Login password: " && first_term >= 0) {
                    const std::string line = "Wrong0\n";
                    EXPECT_EQ(ssize_t(line.size()), write(first_term, line.data(), line.size()));
                    p.drain();
                }
                return server_->of_type(msg_auth).size() == proofs + 1;
            });
        ASSERT_EQ(proofs + 1, server_->of_type(msg_auth).size()) << first->output() << engine_->output();

        // The second, while that proof waits: under way once it says so,
        // or once its login request reached the engine.
        int second_term = -1;
        std::unique_ptr<child_process> second = start_login(
            c.terminal ? "" : dir.file("right"), second_term, dir.file("second-err"),
            [&](child_process& p, size_t from) {
                return p.output().find(joined) != std::string::npos
                    || engine_->output().find(login_request, from) != std::string::npos;
            });
        server_->send_all(bytes{char(msg_auth), 5});

        // The first's own password was refused, and it says so.
        program_result r = finish_program(*first, [&] {
            evl_default().run_once(10);
            engine_->drain();
        });
        EXPECT_EQ(1, r.code) << r.out;
        EXPECT_EQ(own_refusal, temp_dir::read(dir.file("first-err")));
        close(first_term);

        // At a terminal, the password is typed once it is asked for.
        int ended = -1; // the second's wait status once it ended
        if (c.terminal) {
            turn_until([&] {
                second->drain();
                if (ended == -1)
                    ended = second->wait_exit(0);
                return ended != -1 || second->output().find("Login password: ") != std::string::npos;
            });
            if (ended == -1) {
                const std::string line = password + "\n";
                EXPECT_EQ(ssize_t(line.size()), write(second_term, line.data(), line.size()));
            }
        }
        if (ended == -1)
            r = finish_program(*second, [&] {
                evl_default().run_once(10);
                engine_->drain();
            });
        else
            r = {static_cast<int8_t>(child_process::exit_code(ended)), second->output(), ""};
        r.err = temp_dir::read(dir.file("second-err"));
        if (second_term >= 0)
            close(second_term);
        EXPECT_EQ(std::string::npos, (r.out + r.err).find("login password refused")) << r.out << r.err;
        EXPECT_EQ(c.err, r.err) << r.out;
        if (c.terminal) {
            EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
            EXPECT_EQ(0u, r.out.rfind(joined + " failed\nLogin password: \nLogging in ..", 0)) << r.out;
            EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
            // The first's proof and the second's, on a connection of its own.
            EXPECT_EQ(proofs + 2, server_->of_type(msg_auth).size());
            // Not kept, as before: logged out, the engine forgets it.
            r = change({"logout"}, "Logging out ..");
            ASSERT_EQ(0, r.code) << r.out << r.err;
            ASSERT_NO_FATAL_FAILURE(forget_login_password());
        } else {
            EXPECT_EQ(1, r.code);
            EXPECT_EQ(joined + " failed\n", r.out);
            EXPECT_EQ(proofs + 1, server_->of_type(msg_auth).size()) << engine_->output();
        }
    }
}

// Three logins at once with a slow server: the first's password is
// refused, both others ask for the password at the same moment, the right
// one is typed at the second and, while the server is slow to answer its
// proof, another at the third. The engine checked the server's proof with
// the password that the third had handed over meanwhile: "Server
// authentication failed, type: Crypto error" on a login that the server
// had accepted, and it stayed "not connected". Now the answer is checked
// with the password its proof was made with: both logins end logged in,
// and the engine keeps the password that the server took.
TEST_F(cli_refused_login, three_logins_at_once_check_the_answer_with_the_password_it_is_about)
{
    const std::string password = "Right4Login";
    login_password_not_kept(password);
    temp_dir dir;
    ts_rule slow; // the second's proof waits at the server until the test answers it
    slow.type = msg_auth;
    slow.times = 1;
    slow.keep = true;
    server_->script.add_first(slow);
    std::vector<std::unique_ptr<terminal_login>> logins;
    size_t proofs = 0;
    ASSERT_NO_FATAL_FAILURE(three_logins(logins, dir, proofs));
    terminal_login& second = *logins[1];
    terminal_login& third = *logins[2];

    second.type(password);
    ASSERT_TRUE(turn_until([&] { return server_->of_type(msg_auth).size() == proofs + 2; }))
        << second.p->output() << engine_->output();
    // The engine takes the third's settings record, with its password,
    // while the second's proof waits for its answer.
    engine_->drain();
    const size_t from = engine_->output().size();
    third.type("Wrong2");
    EXPECT_TRUE(turn_until([&] { return engine_->output().find("cfg: connection mask", from) != std::string::npos; }))
        << third.p->output() << engine_->output();
    server_->answer_kept();

    const std::string asked = "the other login's password was refused (the server's code 5), not one typed here: "
                              "this login asks for it\n";
    for (terminal_login* l : {&second, &third}) {
        program_result r = finish(*l);
        EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
        EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
        EXPECT_EQ(asked, r.err);
    }
    // The second's proof alone went out after the refusal.
    EXPECT_EQ(proofs + 2, server_->of_type(msg_auth).size());
    program_result r = cli({});
    EXPECT_NE(std::string::npos, r.out.find("  status     : ready\n")) << r.out;
    raw_client ui;
    shared_config cfg;
    ASSERT_TRUE(engine_settings(ui, cfg));
    EXPECT_EQ(password, cfg.login_pass);
}

// The engine takes one change a second from command-line clients. A second
// `login` started within a second of the first, and of two logins that ask
// for the password at the same moment the one typed within a second of the
// other (its one resend met the other's login request), ended with "failed,
// busy, try again in a second", the typed password lost. Each now waits for
// the engine to take its requests, and both end logged in.
TEST_F(cli_refused_login, logins_at_once_wait_out_the_engines_limit)
{
    const std::string password = "Right4Login";
    {
        SCOPED_TRACE("a second login within a second");
        next_folder();
        start_engine(server_port());
        login_and_out();
        temp_dir dir;
        // The first's proof waits at the server, so its login is under way
        // as the second starts.
        ts_rule slow;
        slow.type = msg_auth;
        slow.times = 1;
        slow.keep = true;
        server_->script.add_first(slow);
        const size_t proofs = server_->of_type(msg_auth).size();
        // The first is started again while the engine answers it busy,
        // which a client before this one's change did not wait out: the
        // logout above may have come within its second.
        std::unique_ptr<terminal_login> first;
        const std::string busy = "busy, try again in a second";
        do {
            engine_->drain();
            const size_t from = engine_->output().size();
            first = std::make_unique<terminal_login>(root_.path(), dir, "first-err");
            ASSERT_TRUE(turn_until([&] {
                return engine_->output().find("ses: connmgr_go_online", from) != std::string::npos
                    || first->says(busy);
            })) << first->p->output();
        } while (first->says(busy));
        terminal_login second(root_.path(), dir, "second-err");
        ASSERT_TRUE(turn_until([&] {
            return server_->of_type(msg_auth).size() == proofs + 1 && second.says("Logging in ..");
        })) << second.p->output();
        server_->answer_kept();
        for (terminal_login* l : {first.get(), &second}) {
            program_result r = finish(*l);
            EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
            EXPECT_EQ(0u, r.out.rfind("Logging in ..", 0)) << r.out;
            EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
            EXPECT_EQ("", r.err);
        }
        program_result r = change({"logout"}, "Logging out ..");
        ASSERT_EQ(0, r.code) << r.out << r.err;
        engine_->stop();
        engine_.reset();
    }
    {
        SCOPED_TRACE("two logins asked for the password at once");
        login_password_not_kept(password);
        temp_dir dir;
        std::vector<std::unique_ptr<terminal_login>> logins;
        size_t proofs = 0;
        ASSERT_NO_FATAL_FAILURE(three_logins(logins, dir, proofs));
        logins[1]->type(password);
        logins[2]->type(password);
        for (size_t i = 1; i < logins.size(); i++) {
            program_result r = finish(*logins[i]);
            EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
            EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("busy")) << r.out;
        }
    }
}

// Two logins at terminals, both asked for the password that the engine does
// not hold: the right one typed at the first logs in; the second's user
// types a wrong one after that. It went to the engine, which put it in
// place of the accepted one, and the line ended " ok"; the next login sent
// it and the server refused it. Now the engine keeps the password it
// logged in with, the second says that its password was not used, a third
// that types the same password as the first's ends ok, and the next login
// succeeds with the accepted one.
TEST_F(cli_refused_login, a_password_typed_after_another_login_logged_in_is_not_used)
{
    const std::string password = "Right4Login";
    login_password_not_kept(password);
    temp_dir dir;
    terminal_login first(root_.path(), dir, "first-err");
    terminal_login second(root_.path(), dir, "second-err");
    terminal_login third(root_.path(), dir, "third-err");
    ASSERT_TRUE(turn_until([&] {
        return first.says("Login password: ") && second.says("Login password: ") && third.says("Login password: ");
    })) << first.p->output() << second.p->output() << third.p->output();
    first.type(password);
    program_result r = finish(first);
    ASSERT_EQ(0, r.code) << r.out << r.err << engine_->output();
    ASSERT_EQ(0u, r.out.rfind("Login password: \nLogging in ..", 0)) << r.out;
    ASSERT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
    const size_t proofs = server_->of_type(msg_auth).size();

    second.type("Wrong9");
    r = finish(second);
    EXPECT_EQ(1, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ("Login password: \nLogging in .. failed\n", r.out);
    EXPECT_EQ("Tarnell logged in meanwhile (another login) with the login password that it holds, so the one typed "
              "here was not used: Tarnell stays logged in\n",
              r.err);
    third.type(password);
    r = finish(third);
    EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ("Login password: \nLogging in .. ok\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(proofs, server_->of_type(msg_auth).size());
    {
        raw_client ui;
        shared_config cfg;
        ASSERT_TRUE(engine_settings(ui, cfg));
        EXPECT_EQ(password, cfg.login_pass);
    }
    // The next login sends the accepted password, with nothing to type.
    r = change({"logout"}, "Logging out ..");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    r = change({"login"}, "Logging in ..");
    EXPECT_EQ(0, r.code) << r.out << r.err << engine_->output();
    EXPECT_EQ(" ok\n", r.out.substr(r.out.size() - std::min<size_t>(4, r.out.size()))) << r.out;
}

// After a refusal dropped the login password, a window's login request (its
// self-diagnosis sends one) is answered as the engine's start is: offline,
// with the password needed, and nothing goes to the servers. It sent them a
// proof of an empty password, refused in turn.
TEST_F(cli_refused_login, a_login_request_without_the_login_password_sends_nothing)
{
    const std::string password = "Right4Login";
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(a_typed_password_refused(password, dir));
    program_result r;
    const size_t helos = server_->of_type(msg_helo).size();

    raw_client ui;
    shared_config cfg;
    ASSERT_TRUE(engine_settings(ui, cfg));
    ASSERT_EQ("", cfg.login_pass);
    ASSERT_TRUE(ui.send(with_u8(msg_of(IPC_login), 0)));
    bytes m;
    ASSERT_TRUE(ui.wait_event(IPC_set_state, m));
    parser p(m);
    p.take(1);
    shared_state state;
    shared_state_read(p, state);
    EXPECT_EQ(2u, state.state);
    EXPECT_TRUE(state.step_done);
    EXPECT_EQ(helos, server_->of_type(msg_helo).size()) << engine_->output();

    r = cli({});
    EXPECT_NE(std::string::npos,
              r.out.find("  status     : offline -- login password needed: tarnell-2 --cli login asks for it\n"))
        << r.out;
    EXPECT_EQ(helos, server_->of_type(msg_helo).size()) << engine_->output();
}

// An enrolment on a full disk (a small tmpfs under the engine's settings
// folder, filled once the engine runs): the login's answer and the status
// say that the new account is not saved yet, and the stop, which cannot
// write it either, says on standard error which account it loses and why.
// The login said "ok", and the stop lost the account without a word.
class cli_full_disk : public cli_engine_and_server {
protected:
    cli_full_disk() : cli_engine_and_server("clifd") {}
};

TEST_F(cli_full_disk, a_new_account_the_disk_cannot_take_is_said_at_the_login_the_status_and_the_stop)
{
    if (!tmpfs_disk_namespace())
        return;
    start_server();
    engines_++;
    std::filesystem::create_directories(cfg_dir());
    tmpfs_disk disk(cfg_dir(), 512);
    ASSERT_TRUE(disk.ok()) << disk.why();
    temp_dir::write(cfg_dir() + "/t2-server.key", ts_server_pub_record(*ts_test_server_key()));
    start_engine(server_port());
    ASSERT_TRUE(disk.fill());

    program_result r = change({"login"}, "Logging in ..");
    EXPECT_EQ(0, r.code) << r.out << engine_->output();
    const std::string said = " ok -- the new account ";
    const size_t at = r.out.find(said);
    ASSERT_NE(std::string::npos, at) << r.out << engine_->output();
    const size_t id_at = at + said.size();
    const std::string id = r.out.substr(id_at, r.out.find(' ', id_at) - id_at);
    EXPECT_TRUE(server_->login.accounts.find(id)) << id;
    EXPECT_EQ(said + id + " is not saved yet (is the disk full?): Tarnell saves it as soon as it can, and a stop "
                          "before then loses it\n",
              r.out.substr(at));

    r = cli({});
    EXPECT_NE(std::string::npos, r.out.find("  status     : ready -- the new account " + id + " is not saved yet"))
        << r.out;

    EXPECT_EQ(0, child_process::exit_code(engine_->terminate())) << engine_->output();
    EXPECT_NE(std::string::npos, engine_->output().find("tarnell-2: the new account " + id
                                                        + " is not saved: cannot write the settings folder "
                                                        + cfg_dir() + ": No space left on device\n"))
        << engine_->output();
    engine_.reset();
}

} // namespace
