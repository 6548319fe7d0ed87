// Two engine programs, each in a network namespace of its own, against one
// tarnell-testserver in the first namespace, joined by a veth pair: both
// enrol and log in, A creates a network, B joins it, both take it online;
// each engine's user interface (the test's own client of the control
// socket) sees the other as an online member, and the server's network
// model lists both online. Then A evicts B.

#include "client2/shared/ipc_types.h"
#include "support/engine_pair.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* server_addr = "10.213.0.1";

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

    testserver_program ts(test_paths::testserver, ns_a, server_addr);
    ASSERT_TRUE(ts.start()) << ts.process().output();
    child_process& server = ts.process();
    const long port = ts.port;
    const std::string& pub = ts.pub;
    const std::string& ctl = ts.ctl;

    // A shares the server's namespace; B reaches it over the veth pair.
    engine_box a(test_paths::tarnell_2, ns_a, server_addr, pub, port);
    engine_box b(test_paths::tarnell_2, ns_b, server_addr, pub, port);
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
