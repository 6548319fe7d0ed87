// Two engine programs, each in a network namespace of its own, against one
// tarnell-testserver in the first namespace, joined by a veth pair: both
// enrol and log in, A creates a network, B joins it, both take it online;
// each engine's user interface (the test's own client of the control
// socket) sees the other as an online member, and the server's network
// model lists both online. Then A evicts B.

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_member.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/testserver_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr const char* server_addr = "10.213.0.1";

long number_after(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at += key.size();
    size_t end = text.find_first_not_of("0123456789", at);
    return end == at ? -1 : std::stol(text.substr(at, end - at));
}

struct engine_box {
    engine_box(const netns& ns, const std::string& pub_key, long port) : ns(ns)
    {
        cfg_dir = root.path() + "/cfg";
        std::filesystem::create_directories(cfg_dir);
        temp_dir::write(cfg_dir + "/t2-engine.cfg",
            std::string("Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr ") + server_addr + "\nConn.SrvPort "
                + std::to_string(port) + "\n");
        temp_dir::write(cfg_dir + "/t2-server.key", pub_key);
    }

    bool start()
    {
        program = engine_program_start(TARNELL_2, ns, root.path(), cfg_dir);
        return program->wait_for(engine_running_line) && ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc")
            && ui.handshake(false);
    }

    // The engine takes one change from command-line clients a second and
    // answers "busy" to the next: such a command is given again.
    std::string cli(const std::vector<std::string>& words) const
    {
        std::vector<std::string> argv{TARNELL_2, "--cli"};
        argv.insert(argv.end(), words.begin(), words.end());
        for (int attempt = 0;; attempt++) {
            child_process p(argv, {"TARNELL_ROOT=" + root.path()});
            p.wait_exit(20000);
            if (attempt == 3 || p.output().find("failed, busy") == std::string::npos)
                return p.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
    }

    std::string id() const
    {
        std::string text = temp_dir::read(cfg_dir + "/t2-engine.id");
        size_t at = text.find_first_of("0123456789");
        return at == std::string::npos ? "" : text.substr(at, 11);
    }

    // Reads events until `found` holds for one; false after 20 s.
    bool wait_event(const std::function<bool(uint8_t type, parser& p)>& found)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bytes m;
        while (std::chrono::steady_clock::now() < end) {
            if (!ui.read(m, 1000) || m.empty())
                continue;
            parser p(m);
            p.take(1);
            try {
                if (found(uint8_t(m[0]), p))
                    return true;
            } catch (const parser::err&) {
            }
        }
        return false;
    }

    // Waits for set_member of `peer` in `net` with the online flag.
    bool wait_online_member(const std::string& net, const std::string& peer)
    {
        return wait_event([&](uint8_t type, parser& p) {
            if (type != IPC_set_member || msg_get_string(p) != net || msg_get_string(p) != peer)
                return false;
            shared_member r;
            shared_member_read(p, r);
            return r.online == 1;
        });
    }

    bool wait_id_event(uint8_t want, const std::string& id)
    {
        return wait_event([&](uint8_t type, parser& p) { return type == want && msg_get_string(p) == id; });
    }

    const netns& ns;
    temp_dir root;
    std::string cfg_dir;
    std::unique_ptr<child_process> program;
    raw_client ui;
};

TEST(network_program, two_engines_share_a_network_online_and_one_evicts_the_other)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    netns ns_a("neta");
    netns ns_b("netb");
    ASSERT_TRUE(ns_a.ok() && ns_b.ok());
    ASSERT_TRUE(ns_a.ip({"link", "add", "vetha", "type", "veth", "peer", "name", "vethb", "netns", ns_b.name()}));
    ASSERT_TRUE(ns_a.ip({"addr", "add", std::string(server_addr) + "/24", "dev", "vetha"}));
    ASSERT_TRUE(ns_b.ip({"addr", "add", "10.213.0.2/24", "dev", "vethb"}));
    ASSERT_TRUE(ns_a.ip({"link", "set", "vetha", "up"}));
    ASSERT_TRUE(ns_b.ip({"link", "set", "vethb", "up"}));

    temp_dir srv;
    const std::string ctl = srv.path() + "/ctl";
    child_process server(ns_a.exec({TARNELL_TESTSERVER, "--address", server_addr, "--server-key", srv.path() + "/key",
        "--server-pub", srv.path() + "/pub", "--control", ctl}));
    ASSERT_TRUE(server.wait_for("tsv: ready\n")) << server.output();
    long port = number_after(server.output(), "tsv: native port ");
    ASSERT_GT(port, 0);
    const std::string pub = temp_dir::read(srv.path() + "/pub");
    ASSERT_FALSE(pub.empty());

    // A shares the server's namespace; B reaches it over the veth pair.
    engine_box a(ns_a, pub, port);
    engine_box b(ns_b, pub, port);
    ASSERT_TRUE(a.start()) << a.program->output();
    ASSERT_TRUE(b.start()) << b.program->output();
    for (engine_box* e : {&a, &b}) {
        std::string login = e->cli({"login"});
        ASSERT_TRUE(login.ends_with(". ok\n")) << login << e->program->output();
    }
    const std::string id_a = a.id(), id_b = b.id();
    ASSERT_EQ(id_a.size(), 11u);
    ASSERT_EQ(id_b.size(), 11u);
    ASSERT_NE(id_a, id_b);

    std::string created = a.cli({"create", "office", "pw4321"});
    ASSERT_NE(created.find(" ok\n"), std::string::npos) << created << server.output();
    const std::string net = "900-000-001";
    std::string joined = b.cli({"join", "office", "pw4321"});
    ASSERT_NE(joined.find(" ok\n"), std::string::npos) << joined << server.output();

    // New networks go online by default: no request is needed.
    EXPECT_TRUE(a.wait_online_member(net, id_b)) << a.program->output();
    EXPECT_TRUE(b.wait_online_member(net, id_a)) << b.program->output();
    testserver_control control;
    ASSERT_TRUE(control.connect(ctl));
    std::string model = control.command("net list");
    EXPECT_NE(model.find(net + " office owner=" + id_a), std::string::npos) << model;
    EXPECT_NE(model.find(id_a + "+online"), std::string::npos) << model;
    EXPECT_NE(model.find(id_b + "+online"), std::string::npos) << model;

    // B may not evict A; A evicts B, whose engine loses the network and the peer.
    std::string refused = b.cli({"evict", net, id_a});
    EXPECT_NE(refused.find("failed"), std::string::npos) << refused;
    std::string evicted = a.cli({"evict", net, id_b});
    EXPECT_NE(evicted.find(" ok\n"), std::string::npos) << evicted;
    EXPECT_TRUE(b.wait_id_event(IPC_del_network, net)) << b.program->output();
    EXPECT_TRUE(a.wait_id_event(IPC_del_peer, id_b)) << a.program->output();
    model = control.command("net show " + net);
    EXPECT_EQ(model.find("member " + id_b), std::string::npos) << model;

    for (engine_box* e : {&a, &b})
        EXPECT_EQ(child_process::exit_code(e->program->terminate()), 0) << e->program->output();
}

} // namespace
