// The load-balancing modes: server lists from DNS text records and from a
// web service, and the fall-backs between the modes. Names are answered by
// a dnsmasq in a network namespace of the test's own, which is the only
// name server the namespace knows; the outer test builds it and runs this
// program inside it with only the inner tests. The web list comes from
// python3's http.server, which the outer test starts in the namespace as
// well and whose port it hands on; the control server is the in-process
// test server, all on the namespace's loopback.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "support/child_process.h"
#include "support/netns.h"
#include "web_peers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

const char* inner_flag = "TARNELL_LISTS_IN_NETNS";
const char* web_port_var = "TARNELL_LISTS_WEB_PORT";

std::string self_exe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(engine_lists, server_lists_in_a_namespace)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    netns ns("lists");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.set_resolv_conf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    child_process dns(ns.exec({"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
        "--no-hosts", "--user=root", "--pid-file=", "--listen-address=127.0.0.1", "--bind-interfaces",
        "--log-facility=-", "--local=/test/",
        // A list with one usable server.
        "--host-record=tarnell-data-center.tarnell.test,127.0.0.5",
        "--txt-record=tarnell-list.5.tarnell.test,v=1_abc__srv-a.tarnell.test=10;spare.tarnell.test=0",
        "--host-record=srv-a.tarnell.test,127.0.0.1", "--host-record=srv-b.tarnell.test,127.0.0.1",
        // A list whose only server refuses connections.
        "--host-record=tarnell-data-center.again.test,127.0.0.6",
        "--txt-record=tarnell-list.6.again.test,_abc__dead.again.test=1",
        "--host-record=dead.again.test,127.0.0.9",
        // A data centre outside the data-centre network.
        "--host-record=tarnell-data-center.far.test,10.9.8.7"}));
    ASSERT_TRUE(dns.wait_for("started")) << dns.output();
    temp_dir site;
    temp_dir::write(site.file("list.txt"), "OK\r\n10 srv-b.tarnell.test\r\n0 srv-a.tarnell.test\r\n");
    // -u: the banner with the port must not wait in a pipe buffer.
    child_process web(ns.exec({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
        site.path()}));
    // Its start alone can take over 10 s on a loaded machine.
    ASSERT_TRUE(web.wait_for(" (http", python_http_server::ready_limit_ms)) << web.output();
    std::string banner = web.output();
    std::string port = std::to_string(std::stoul(banner.substr(banner.find(" port ") + 6)));
    int status = ns.run({"/usr/bin/env", std::string(inner_flag) + "=1", std::string(web_port_var) + "=" + port,
        self_exe(), "--gtest_filter=engine_lists_inner.*"});
    EXPECT_EQ(status, 0) << dns.output();
}

class engine_lists_inner : public testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv(inner_flag))
            GTEST_SKIP() << "runs inside the namespace of engine_lists.server_lists_in_a_namespace";
    }

    // The engine in a list mode: its control server answers on the port
    // that every listed host shares.
    static void list_mode(session_env& env, uint32_t lb_mask, const std::string& zone)
    {
        env.cfg.lb_mask = lb_mask;
        env.cfg.lb_dns_zone = zone;
        env.cfg.lb_dc_net = 0x7f000000;
    }

    // The web server's URL of a file; it serves list.txt.
    static std::string web_url(const std::string& file)
    {
        return std::string("http://127.0.0.1:") + getenv(web_port_var) + "/" + file;
    }
};

TEST_F(engine_lists_inner, a_dns_list_gives_the_server)
{
    session_env env;
    list_mode(env, 4, "tarnell.test");
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: select conn mode 'dns lb'\n"));
    EXPECT_TRUE(env.logs.contains("ses: resolving tarnell-list.5.tarnell.test ..\n"));
    EXPECT_TRUE(env.logs.contains("ses: selected (srv-a.tarnell.test, 10)\n"));
    EXPECT_FALSE(env.logs.contains("spare.tarnell.test")) << "weight 0 is no candidate";
    EXPECT_EQ(env.eng.ses().conn().lb_tag_value(), "abc");
    EXPECT_EQ(env.eng.ses().conn().dns_lb_step_value(), 3);
    EXPECT_EQ(env.st.conn.server_name, "srv-a.tarnell.test");
}

// The list's only server refuses; the retry fetches the list again, finds
// the same tag, takes it as invalid and falls back to the web list.
TEST_F(engine_lists_inner, the_same_dns_list_again_falls_back_to_the_web_list)
{
    session_env env;
    list_mode(env, 4 | 2, "again.test");
    env.cfg.lb_web_url = web_url("list.txt?weighed=1&os=$os");
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_reconnect; })) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: selected (dead.again.test, 1)\n"));

    env.eng.ses().retry_now();
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: invalid list data, fall back\nses: select conn mode 'web lb'\n"));
    EXPECT_TRUE(env.logs.contains("ses: requesting " + web_url("list.txt?weighed=1&os=") + env.cfg.platform + " ..\n"));
    EXPECT_TRUE(env.logs.contains("ses: selected (srv-b.tarnell.test, 10)\n"));
    EXPECT_EQ(env.eng.ses().conn().lb_tag_value(), "OK");
    EXPECT_EQ(env.st.conn.mode, CONM_web_lb);
}

TEST_F(engine_lists_inner, a_data_centre_outside_the_network_falls_back_without_a_list_lookup)
{
    session_env env;
    list_mode(env, 4, "far.test");
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: resolve dc -> 0 "));
    EXPECT_FALSE(env.logs.contains("tarnell-list"));
    EXPECT_TRUE(env.logs.contains("ses: select conn mode 's fqdn'\n"));
    EXPECT_EQ(env.st.conn.mode, CONM_static);
}

TEST_F(engine_lists_inner, a_failed_web_request_falls_back_to_the_static_server)
{
    session_env env;
    list_mode(env, 2, "tarnell.test");
    env.cfg.lb_web_url = web_url("missing.txt");
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("web: http error, [http], 404\n"));
    EXPECT_TRUE(env.logs.contains("ses: web request failed, fall back\nses: select conn mode 's fqdn'\n"));
    EXPECT_EQ(env.eng.ses().conn().web_lb_step_value(), 1);
}

} // namespace
