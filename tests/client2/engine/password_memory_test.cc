// Passwords leave no copies behind in the engine's memory. A core snapshot
// after one session once held the login password and the proxy password
// six times each: in request records, in the pipes' buffers after they were
// written and in temporaries of the settings record; and a network's
// password, which the engine does not keep at all, in the blocks that its
// server message gave up as it grew (while it was put together, and when
// the control connection's protection appended its padding, IV and MAC).
// The engine program logs in with the password method, a user interface
// stays connected (it is sent the settings record and sends it back), the
// command-line client sets the proxy password, the user interface sets a
// new login password, the command-line client creates a network and joins
// another; the engine's memory, read through /proc as root after each step,
// holds a network's password not at all and every other password at most
// once: the settings record's own copy, or the new login password's while
// it waits for the servers' answer.

#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_state.h"
#include "support/engine_pair.h"
#include "support/process_memory.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t online_state = 17;
const std::string client_id = "100-200-300";
const std::string login_pass = "LoginPass-Zq81x7Vd";
const std::string proxy_pass = "ProxyPass-Wk42v9Ct";
// A password of `n` characters that starts with `tag`.
std::string long_pass(const std::string& tag, size_t n)
{
    static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string s = tag;
    uint32_t x = 2463534242u ^ static_cast<uint32_t>(n);
    while (s.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s += chars[x % (sizeof chars - 1)];
    }
    return s;
}

// Long, so that the blocks which a message of theirs left behind lie in size
// classes that the engine's next steps do not take again at once. The heap
// keeps its own links in the first 16 bytes of a freed block, so a copy is
// looked for by the rest of the password (`pass_tail`).
const std::string create_pass = long_pass("CreatePass-", 120);
const std::string join_pass = long_pass("JoinPass-", 150);
const std::string new_login_pass = long_pass("NewLoginPass-", 180);

std::string pass_tail(const std::string& pass) { return pass.substr(16); }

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
    // the answer has gone, as the handler returns. A request that carries
    // no password (the list of networks) may still arrive in the same read
    // as the one before it, and be answered before that read's buffers are
    // wiped; a second one, sent after the first answer, comes in a read of
    // its own, which the engine takes only after the one before, so its
    // answer shows that the wiping is done. The engine's memory is read
    // after each step, before later work takes the freed blocks again.
    auto handled = [&box, &result] {
        for (int round = 0; round < 2; ++round)
            if (!box.ui.send(msg_of(IPC_get_list)) || !box.ui.wait_event(IPC_get_list, result))
                return false;
        return true;
    };
    auto copies = [&box](const std::string& pass) {
        return copies_in_memory(box.program->pid(), {pass_tail(pass)})[0];
    };
    ASSERT_TRUE(handled());
    const std::vector<size_t> found = copies_in_memory(box.program->pid(), {client_id, login_pass, proxy_pass});
    EXPECT_GE(found[0], 1u) << "the scan sees the engine's memory";
    EXPECT_LE(found[1], 1u) << "copies of the login password";
    EXPECT_LE(found[2], 1u) << "copies of the proxy password";

    // A new login password waits for the servers' answer in the engine's
    // one copy, and then replaces the old one in the settings.
    bytes set_pass = msg_of(IPC_set_pass);
    msg_put_string(set_pass, new_login_pass);
    msg_put_string(set_pass, login_pass);
    ASSERT_TRUE(box.ui.send(set_pass));
    ASSERT_TRUE(handled());
    EXPECT_LE(copies(new_login_pass), 1u) << "copies of the new login password before the answer";
    ASSERT_EQ(control.command("send 3a01"), "ok 1\n");
    ASSERT_TRUE(box.ui.wait_event(IPC_set_pass, result));
    ASSERT_EQ(result.substr(0, 2), bytes({char(IPC_set_pass), char(IPCR_ok)}));
    ASSERT_TRUE(handled());

    // The command-line client creates a network and joins one of another
    // account; it ends with the servers' answer, which comes after the
    // request's handler has returned.
    ASSERT_EQ(control.command("net add 900-000-777 joinable 100-200-399 " + join_pass), "ok\n");
    const std::string created = box.cli({"create", "memnet", create_pass});
    ASSERT_NE(created.find(" ok\n"), std::string::npos) << created << box.program->output();
    EXPECT_EQ(copies(create_pass), 0u) << "copies of the created network's password";
    const std::string joined = box.cli({"join", "joinable", join_pass});
    ASSERT_NE(joined.find(" ok\n"), std::string::npos) << joined << box.program->output();
    EXPECT_EQ(copies(join_pass), 0u) << "copies of the joined network's password";

    const std::vector<std::string> needles = {login_pass, proxy_pass, pass_tail(create_pass), pass_tail(join_pass),
                                              pass_tail(new_login_pass)};
    const std::vector<size_t> after = copies_in_memory(box.program->pid(), needles);
    EXPECT_EQ(after[0], 0u) << "copies of the old login password";
    EXPECT_LE(after[1], 1u) << "copies of the proxy password";
    EXPECT_EQ(after[2], 0u) << "copies of the created network's password";
    EXPECT_EQ(after[3], 0u) << "copies of the joined network's password";
    EXPECT_LE(after[4], 1u) << "copies of the new login password";
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}

} // namespace

// An account that the servers make for this computer comes with a login
// password of theirs, in the enrolment's reply: the settings record keeps
// the one copy, and the decrypted frame it came in is wiped.
TEST(password_memory, an_enrolment_leaves_the_servers_password_once)
{
    netns ns{"pwenrl"};
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box box(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(box.start()) << (box.program ? box.program->output() : "");
    const std::string login = box.cli({"login"});
    ASSERT_TRUE(login.ends_with(". ok\n")) << login << box.program->output();

    const std::string file = temp_dir::read(box.cfg_dir + "/t2-engine.id");
    const size_t key = file.find("Login.Pass ");
    ASSERT_NE(key, std::string::npos) << file;
    const size_t at = file.find_first_not_of(' ', key + 11);
    const size_t end = file.find('\n', at);
    std::string pass;
    ASSERT_TRUE(cfg_value_decrypt(file.substr(at, end - at), pass, cfg_default_value_key())) << file;
    ASSERT_GE(pass.size(), 16u);
    bytes result;
    ASSERT_TRUE(box.ui.send(msg_of(IPC_get_list)) && box.ui.wait_event(IPC_get_list, result));
    const std::vector<size_t> found = copies_in_memory(box.program->pid(), {box.id(), pass});
    EXPECT_GE(found[0], 1u) << "the scan sees the engine's memory";
    EXPECT_LE(found[1], 1u) << "copies of the enrolment's password";
    EXPECT_EQ(child_process::exit_code(box.program->terminate()), 0) << box.program->output();
}
