// Passwords leave no copies behind in the engine's memory. A core snapshot
// after one session once held the login password and the proxy password
// six times each: in request records, in the pipes' buffers after they were
// written and in temporaries of the settings record. The engine program
// logs in with the password method, a user interface stays connected (it
// is sent the settings record and sends it back), the command-line client
// sets the proxy password, and then the engine's memory, read through /proc
// as root, holds each password at most once: the settings record's own copy.

#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_state.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/testserver_control.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr uint32_t state_online = 17;
const std::string client_id = "100-200-300";
const std::string login_pass = "LoginPass-Zq81x7Vd";
const std::string proxy_pass = "ProxyPass-Wk42v9Ct";

// How often each needle occurs in the readable memory of process `pid`.
std::vector<size_t> copies_in_memory(pid_t pid, const std::vector<std::string>& needles)
{
    std::vector<size_t> found(needles.size());
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    const int fd = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << proc;
    if (fd < 0)
        return found;
    size_t longest = 0;
    for (const std::string& n : needles)
        longest = std::max(longest, n.size());
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode >> path;
        if (perms.empty() || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]")
            continue;
        const size_t dash = range.find('-');
        uint64_t at = std::stoull(range.substr(0, dash), nullptr, 16);
        const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Chunks overlap by the longest needle, so a copy across a chunk's
        // end is seen once, in the chunk where it starts.
        std::string buf;
        while (at < end) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, 1 << 20));
            buf.resize(want);
            const ssize_t got = pread(fd, buf.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            buf.resize(static_cast<size_t>(got));
            const size_t fresh = at + buf.size() >= end ? buf.size() : buf.size() - longest;
            for (size_t i = 0; i < needles.size(); i++)
                for (size_t p = buf.find(needles[i]); p != std::string::npos && p < fresh;
                     p = buf.find(needles[i], p + 1))
                    found[i]++;
            if (at + buf.size() >= end)
                break;
            at += fresh;
        }
    }
    close(fd);
    return found;
}

long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

bool next_state(raw_client& c, uint32_t state)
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

TEST(password_memory, a_session_leaves_each_password_once_in_the_engines_memory)
{
    netns ns{"pwmem"};
    ASSERT_TRUE(ns.ok());
    temp_dir root;
    const std::string cfg_dir = root.path() + "/cfg";
    std::filesystem::create_directories(cfg_dir);
    child_process server(ns.exec({TARNELL_TESTSERVER, "--server-key", root.path() + "/server.key", "--server-pub",
                                  cfg_dir + "/t2-server.key", "--control", root.path() + "/tsv.ctl"}));
    ASSERT_TRUE(server.wait_for("tsv: ready\n")) << server.output();
    const long port = number_after(server.output(), "tsv: native port ");
    ASSERT_GT(port, 0);
    testserver_control control;
    ASSERT_TRUE(control.connect(root.path() + "/tsv.ctl"));
    ASSERT_EQ(control.command("account " + client_id + " " + login_pass), "ok\n");

    std::string encrypted;
    ASSERT_TRUE(cfg_value_encrypt(login_pass, encrypted, cfg_default_value_key()));
    temp_dir::write(cfg_dir + "/t2-engine.id",
                    "Core.Username " + client_id + "\nLogin.Pass " + encrypted + "\nLogin.SavePass 1\n");
    temp_dir::write(cfg_dir + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort "
                                                    + std::to_string(port) + "\n");

    auto engine = engine_program_start(TARNELL_2, ns, root.path(), cfg_dir);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
    raw_client ui;
    ASSERT_TRUE(ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc") && ui.handshake(false));
    bytes login = msg_of(IPC_login);
    msg_put_u8(login, 1);
    ASSERT_TRUE(ui.send(login));
    ASSERT_TRUE(next_state(ui, state_online)) << engine->output() << server.output();
    EXPECT_TRUE(engine->wait_for("ses: >> msg_auth, 1\n")) << engine->output();

    child_process cli({TARNELL_2, "--cli", "proxy-pass", proxy_pass}, {"TARNELL_ROOT=" + root.path()});
    ASSERT_EQ(child_process::exit_code(cli.wait_exit(20000)), 0) << cli.output();
    bytes config;
    ASSERT_TRUE(ui.wait_event(IPC_ev_set_config, config)) << "the user interface was sent the new settings";
    ASSERT_NE(config.find(proxy_pass), bytes::npos);
    // The user interface sends the settings back, as a settings change
    // does: the engine reads them into records of its own.
    config[0] = char(IPC_set_config);
    ASSERT_TRUE(ui.send(config));
    bytes answer;
    ASSERT_TRUE(ui.wait_event(IPC_set_config, answer));
    EXPECT_EQ(answer, result(IPC_set_config, IPCR_ok).substr(0, 2));

    const std::vector<size_t> found = copies_in_memory(engine->pid(), {client_id, login_pass, proxy_pass});
    EXPECT_GE(found[0], 1u) << "the scan sees the engine's memory";
    EXPECT_LE(found[1], 1u) << "copies of the login password";
    EXPECT_LE(found[2], 1u) << "copies of the proxy password";
    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

} // namespace
