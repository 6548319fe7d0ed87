// Information requests and the cloud-host report of an engine that is
// online with the test control server: what reaches the server.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "support/raw_client.h"
#include "support/netns.h"
#include "client2/shared/server_msg_types.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {


// Puts the client straight into the ready state instead of taking it through a handshake, so a
// test can dispatch requests at once.
ipc_peer* ready_client(session_env& env, discard_pipe& pipe)
{
    ipc_peer* c = env.eng.ipc().ipc_add_client(&pipe);
    c->state = IPCS_ready;
    return c;
}

// The payload starts with the message type; dropping that byte leaves the fields for comparison.
// An empty payload would make substr throw.
bytes fields_of(const ts_received& m) { return m.payload.substr(1); }

TEST(info_session, server_information_requests_reach_the_server)
{
    discard_pipe pipe; // outlives the engine's client
    session_env env;
    ASSERT_TRUE(env.server_ok);
    env.use_account("111-111-111", "pw");
    ipc_peer* cli = ready_client(env, pipe);

    // Offline the first asks nothing; the second is dropped by the sender.
    env.eng.ipc().ipc_dispatch(cli, bytes("\x21\x41", 2));
    // Built once and dispatched both offline and online, so the count of one checked below also
    // shows that the offline copy was not held back and sent later.
    bytes netw = msg_of(IPC_get_t2_netw);
    msg_put_string(netw, "net-1");
    msg_put_u8(netw, 3);
    env.eng.ipc().ipc_dispatch(cli, netw);

    ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
    ASSERT_TRUE(env.online()) << env.logs.text();
    env.eng.ipc().ipc_dispatch(cli, bytes("\x21\x41", 2));
    env.eng.ipc().ipc_dispatch(cli, netw);
    // The information request was dispatched first, so the arrival of this later message serves as
    // the sign that both are through.
    ASSERT_TRUE(turn_until([&] { return !env.server.of_type(msg_t2_netw).empty(); })) << env.logs.text();

    // The client's request held only the byte 0x41; the engine puts its own account id in front.
    // The log shows the same byte in decimal, 65.
    bytes info;
    msg_put_string(info, "111-111-111");
    msg_put_u8(info, 0x41);
    auto infos = env.server.of_type(msg_t2_info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(fields_of(infos[0]), info);
    bytes net;
    msg_put_string(net, "net-1");
    msg_put_u8(net, 3);
    auto netws = env.server.of_type(msg_t2_netw);
    ASSERT_EQ(netws.size(), 1u);
    EXPECT_EQ(fields_of(netws[0]), net);
    EXPECT_TRUE(env.logs.contains("ses: << msg_t2_info(65)\n")) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: << msg_t2_netw[net-1] (3)\n")) << env.logs.text();
    // The pipe may hold messages that the engine sends unasked, so only their types are checked.
    // The cast matters where char is signed: 0x81 would read as negative.
    for (const bytes& m : pipe.written)
        EXPECT_TRUE(uint8_t(m[0]) > 128) << "neither is answered, got type " << int(uint8_t(m[0]));
}

// The whole check inside a namespace of the test's own, where the probe
// finds no DHCP server and the metadata service's port is closed: six
// failures, and still the bits go to the servers once online, with the
// marker of Core.AMN.
TEST(info_session, an_unreachable_fallback_still_sends_the_bits_when_online)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    netns ns("avcses");
    ASSERT_TRUE(ns.ok());
    // A failed ASSERT in here leaves only the lambda, not the test function.
    ns.enter([&] {
        session_env env;
        ASSERT_TRUE(env.server_ok);
        env.cfg.core_bits = 0x1000;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        ASSERT_TRUE(env.online()) << env.logs.text();
        // The login may have sent messages of this type already, so the wait below looks for
        // growth, not for a first one.
        size_t bits_before = env.server.of_type(msg_set).size();

        // Bound to port 0, the socket gets a free port from the kernel. It never listens, so
        // connections are refused, and holding it open keeps others off the port.
        int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len), 0);
        std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/metadata/v1/InstanceInfo";

        env.cfg.amn = 3782934;
        env.cfg.avc_url = url;
        env.eng.start_cloud_check();
        // EXPECT rather than ASSERT, so that a timeout still reaches the close and the stop below.
        EXPECT_TRUE(turn_until([&] { return env.server.of_type(msg_set).size() > bits_before; }))
            << env.logs.text();
        close(closed);
        env.eng.stop_cloud_check();

        std::string text = env.logs.text();
        size_t retries = 0;
        for (size_t at = text.find("avc: retry 1, ["); at != std::string::npos; at = text.find("avc: retry 1, [", at + 1))
            retries++;
        EXPECT_EQ(retries, 5u) << text;
        EXPECT_NE(text.find("avc: false, f: ["), std::string::npos) << text;
        EXPECT_NE(text.find("avc: on_avc_res, [1], [0]\n"), std::string::npos) << text;
        EXPECT_NE(text.find("avc: send 1\n"), std::string::npos) << text;
        // The bits began as 0x1000 and the check adds 0x40000, giving 0x41000: the earlier bit
        // must survive, both in the message and in the settings.
        bytes bits("B", 1);
        msg_put_u32(bits, 0x41000);
        EXPECT_EQ(fields_of(env.server.of_type(msg_set).back()), bits) << "the marker bit, not the cloud bit";
        EXPECT_EQ(env.cfg.core_bits, 0x41000u);
    });
}

} // namespace
