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
#include "support/engine_pair.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr uint32_t online_state = 17;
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

TEST(password_memory, a_session_leaves_each_password_once_in_the_engines_memory)
{
    netns ns{"pwmem"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    ASSERT_EQ(control.command("account " + client_id + " " + login_pass), "ok\n");

    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    std::string encrypted;
    ASSERT_TRUE(cfg_value_encrypt(login_pass, encrypted, cfg_default_value_key()));
    temp_dir::write(box.cfg_dir + "/t2-engine.id",
                    "Core.Username " + client_id + "\nLogin.Pass " + encrypted + "\nLogin.SavePass 1\n");
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    bytes login = msg_of(IPC_login);
    msg_put_u8(login, 1);
    ASSERT_TRUE(box.ui.send(login));
    ASSERT_TRUE(box.wait_event([](uint8_t type, parser& p) {
        shared_state s;
        return type == IPC_set_state && (shared_state_read(p, s), s.state == online_state);
    })) << box.program->output() << server.process().output();
    EXPECT_TRUE(box.program->wait_for("ses: >> msg_auth, 1\n")) << box.program->output();

    const std::string answer = box.cli({"proxy-pass", proxy_pass});
    ASSERT_EQ(answer, "Setting password for proxy .. ok.\n");
    bytes config;
    ASSERT_TRUE(box.ui.wait_event(IPC_ev_set_config, config)) << "the user interface was sent the new settings";
    ASSERT_NE(config.find(proxy_pass), bytes::npos);
    // The user interface sends the settings back, as a settings change
    // does: the engine reads them into records of its own.
    config[0] = char(IPC_set_config);
    ASSERT_TRUE(box.ui.send(config));
    bytes result;
    ASSERT_TRUE(box.ui.wait_event(IPC_set_config, result));
    ASSERT_EQ(result, bytes({char(IPC_set_config), char(IPCR_ok)}));
    // The engine answers from inside its handler: the handler's own copies
    // of the record and the buffers that held the request are wiped after
    // the answer has gone, as the handler returns. The engine takes the
    // next request only after that, so the answer to one that carries no
    // password (a list of no networks) shows that the wiping is done.
    ASSERT_TRUE(box.ui.send(msg_of(IPC_get_list)));
    ASSERT_TRUE(box.ui.wait_event(IPC_get_list, result));

    const std::vector<size_t> found = copies_in_memory(box.program->pid(), {client_id, login_pass, proxy_pass});
    EXPECT_GE(found[0], 1u) << "the scan sees the engine's memory";
    EXPECT_LE(found[1], 1u) << "copies of the login password";
    EXPECT_LE(found[2], 1u) << "copies of the proxy password";
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

} // namespace
