#include "stack/io_proxy_pipe.h"

#include "common/uue.h"
#include "peers.h"
#include "pipe_test_util.h"

#include <gtest/gtest.h>

// The proxy pipe against a real HTTP proxy: tinyproxy in front of an echo
// server, all on 127.0.0.1, the stack that the engine builds minus the TLS
// layer: TCP to the proxy, the tunnel, message framing.

TEST(proxy_pipe_peer, through_tinyproxy)
{
    echo_server echo;
    ASSERT_NE(echo.port, 0);
    http_proxy proxy({"BasicAuth user password", "ConnectPort " + std::to_string(echo.port)});
    ASSERT_TRUE(proxy.ok()) << (proxy.proc ? proxy.proc->output() : "");

    std::string good = "Basic " + uue_encode(std::string("user:password"));
    struct row {
        const char* name;
        std::string auth;
        uint16_t port;
        std::string error; // empty: the messages come back
    } rows[] = {
        {"right credentials", good, echo.port, ""},
        // tinyproxy answers wrong credentials with 401, missing ones with 407.
        {"wrong password", "Basic " + uue_encode(std::string("user:wrong")), echo.port, "error:proxy::bad_auth:401"},
        {"no credentials", "", echo.port, "error:proxy::bad_auth:407"},
        {"refused port", good, 1, "error:proxy::bad_response:403"},
    };
    evl loop;
    ASSERT_TRUE(loop.init());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        proxy_target target{"127.0.0.1", r.port, r.auth};
        io_pipe* top =
            dgm_pipe_create(new proxy_pipe(tcp_pipe_create(connect_to(proxy.port), loop), &target), 1 << 20, false);
        recorder user;
        std::vector<bytes> sent = {"x", bytes(1000, 'm'), bytes(200000, '\0')};
        for (size_t i = 0; i < sent[2].size(); i++)
            sent[2][i] = char(i * 31);
        user.then = [&](const std::string& e) {
            if (e != "ready" || user.count("ready") > 1)
                return;
            for (bytes m : sent)
                EXPECT_GT(top->write(m), 0);
        };
        top->open(&user);
        ASSERT_TRUE(turn_until(loop, [&] {
            return user.msgs.size() == sent.size() || (!user.reports().empty() && user.reports().back() != "ready");
        }));
        if (r.error.empty()) {
            ASSERT_EQ(user.msgs.size(), sent.size());
            for (size_t i = 0; i < sent.size(); i++)
                EXPECT_TRUE(user.msgs[i] == sent[i]) << "message " << i << " came back changed";
            EXPECT_EQ(user.reports(), std::vector<std::string>{"ready"});
        } else {
            EXPECT_EQ(user.reports(), std::vector<std::string>{r.error});
            EXPECT_TRUE(user.msgs.empty());
        }
        top->close();
        loop.run_once(0);
        expect_no_live_pipes();
    }
}
