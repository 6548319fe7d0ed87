// Configuration requests on a product TAP in a namespace of the test's own:
// the addresses and routes the system ends up with, the one answer for the
// latest request, and the DNS settings reaching a stand-in resolved on a
// private bus.

#include "tapdev2/tap_win32.h"

#include <arpa/inet.h>
#include <net/if.h>

#include "common/text_forms.h"
#include "netdev/netdev_reg.h"
#include "netdev/tap_registry.h"
#include "platform/registry.h"
#include "support/fake_resolve1.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "tap_ns.h"

namespace {

// Each test makes its adapter, sends requests inside with_adapter() and then compares the answers
// in rec.configs with what the system shows.
class tap_config_ns : public tap_ns {
protected:
    void SetUp() override
    {
        tap_ns::SetUp();
        // A skip or a fatal failure in the base SetUp() returns from that function alone, so it
        // has to be asked for here.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(bus.ok());
    }
    // A product TAP on DHCP (dhcp) or static, up.
    netdev_device adapter(bool dhcp)
    {
        netdev_device d = add_quiet_tap("Tarnell", true);
        in([&] { EXPECT_TRUE(win32_config_tapdev(d.display_name)); });
        if (!dhcp) {
            // The four zero bytes are a dword of 0, which turns DHCP off; the length is given
            // because a plain literal would end at its first zero.
            EXPECT_TRUE(reg_set_value(reg_root::local_machine, netdev_tcpip_key(d.guid), "EnableDHCP", REG_dword,
                                      std::string("\0\0\0\0", 4)));
        }
        return d;
    }
    // A plain substring match, so `what` must carry enough of the line to be telling, such as the
    // prefix length or the metric.
    bool shows(const std::vector<std::string>& args, const std::string& what) const
    {
        return ip(args).find(what) != std::string::npos;
    }
    int ifindex() const
    {
        int index = 0;
        // Interface names are looked up in the calling thread's network namespace, hence the call
        // through in(). The index is 0 when there is no such interface.
        in([&] { index = int(if_nametoindex("tnl0")); });
        return index;
    }

    private_bus bus;
};

uint32_t ip4(const char* text)
{
    uint32_t a = 0;
    ip4_from_text(text, a);
    return a;
}

// The bytes are in network order; text that inet_pton() refuses leaves the array zero.
std::array<uint8_t, 16> ip6(const char* text)
{
    std::array<uint8_t, 16> a{};
    inet_pton(AF_INET6, text, a.data());
    return a;
}

} // namespace

TEST_F(tap_config_ns, an_adapter_on_dhcp_gets_its_address_with_the_interface_metric)
{
    adapter(true);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), {}, 0);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        EXPECT_EQ(rec.configs, std::vector<bool>{true});
        // The same request again: the only further answer is its own.
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), {}, 0);
        // Waiting for exactly two answers and then comparing the whole list would expose a surplus
        // answer to the first request.
        ASSERT_TRUE(turn_until(loop, [&] { return rec.configs.size() == 2; }));
        EXPECT_EQ(rec.configs, (std::vector<bool>{true, true}));
    });
    EXPECT_TRUE(shows({"-4", "addr", "show", "dev", "tnl0"}, "inet 10.1.2.3/16")) << ip({"-4", "addr"});
    EXPECT_TRUE(shows({"-4", "route"}, "10.1.0.0/16 dev tnl0 proto kernel scope link src 10.1.2.3 metric 9000"))
        << ip({"-4", "route"});
}

TEST_F(tap_config_ns, of_three_requests_only_the_latest_is_answered)
{
    adapter(true);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        log_capture log;
        // The loop is not turned between the three calls, so no answer can be picked up by it
        // before the last request is in.
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), {}, 0);
        tap.config(ip4("10.2.2.3"), ip4("255.255.0.0"), {}, 0);
        tap.config(ip4("10.3.2.3"), ip4("255.255.0.0"), {}, 0);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        // Shows that a request was kept waiting behind the running job and issued afterwards.
        EXPECT_TRUE(log.contains("tap: issuing pending config() .."));
        // A fourth request is the next thing answered.
        tap.config(ip4("10.3.2.3"), ip4("255.255.0.0"), {}, 0);
        ASSERT_TRUE(turn_until(loop, [&] { return rec.configs.size() == 2; }));
        EXPECT_EQ(rec.configs, (std::vector<bool>{true, true}));
    });
    // The replaced requests must leave no address behind, besides getting no answer.
    std::string addrs = ip({"-4", "addr", "show", "dev", "tnl0"});
    EXPECT_NE(addrs.find("inet 10.3.2.3/16"), std::string::npos) << addrs;
    EXPECT_EQ(addrs.find("10.1.2.3"), std::string::npos) << addrs;
    EXPECT_EQ(addrs.find("10.2.2.3"), std::string::npos) << addrs;
}

TEST_F(tap_config_ns, ipv6_address_prefix_route_and_default_route)
{
    adapter(true);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), ip6("fd54:6172:6e65:6c6c::a01:203"), 96);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        EXPECT_EQ(rec.configs, std::vector<bool>{true});
        // Everything in place: answered at once, without a job.
        log_capture log;
        // The loop is not turned after this call, so the second answer has to be there when
        // config() returns. The capture begins after the first request, whose job may log the same
        // line.
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), ip6("fd54:6172:6e65:6c6c::a01:203"), 96);
        EXPECT_EQ(rec.configs.size(), 2u);
        EXPECT_FALSE(log.contains("config_thread started"));
    });
    EXPECT_TRUE(shows({"-6", "addr", "show", "dev", "tnl0"}, "inet6 fd54:6172:6e65:6c6c::a01:203/96"))
        << ip({"-6", "addr"});
    std::string routes = ip({"-6", "route"});
    EXPECT_NE(routes.find("fd54:6172:6e65:6c6c::/96 dev tnl0 proto static metric 9000"), std::string::npos) << routes;
    EXPECT_NE(routes.find("default via fd54:6172:6e65:6c6c::a00:1 dev tnl0 proto static metric 9000 onlink"), std::string::npos)
        << routes;
}

// The first address of the virtual networks' /8 is the usual gateway; an
// adapter that holds it routes through the last but one.
TEST_F(tap_config_ns, an_adapter_on_the_gateway_address_routes_through_the_last_but_one)
{
    adapter(true);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        // The adapter's own address ends in a00:1, the gateway of the test before, so the default
        // route has to name a00:fe instead.
        tap.config(ip4("10.0.0.1"), ip4("255.0.0.0"), ip6("fd54:6172:6e65:6c6c::a00:1"), 96);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        EXPECT_EQ(rec.configs, std::vector<bool>{true});
    });
    std::string routes = ip({"-6", "route"});
    EXPECT_NE(routes.find("default via fd54:6172:6e65:6c6c::a00:fe dev tnl0 proto static metric 9000 onlink"),
              std::string::npos) << routes;
}

TEST_F(tap_config_ns, a_static_adapter_takes_its_address_and_dns_servers_directly)
{
    adapter(false);
    // Made before the request, so that the service is on the bus when the settings are sent.
    fake_resolve1 resolved;
    ASSERT_TRUE(resolved.svc.ok());
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        tap_conf c;
        c.ip = ip4("10.1.2.3");
        c.mask = ip4("255.255.0.0");
        c.dns = {ip4("10.1.0.53"), ip4("10.1.0.54")};
        c.domain = "vpn.test";
        tap.config(c);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        EXPECT_EQ(rec.configs, std::vector<bool>{true});
    });
    EXPECT_TRUE(shows({"-4", "route"}, "10.1.0.0/16 dev tnl0 proto kernel scope link src 10.1.2.3 metric 9000"))
        << ip({"-4", "route"});
    std::string idx = std::to_string(ifindex());
    // The whole list is compared: a static adapter sends its servers but no "domains" call,
    // although the request names a domain.
    EXPECT_EQ(resolved.seen(), std::vector<std::string>{"dns " + idx + " 10.1.0.53 10.1.0.54"});
}

TEST_F(tap_config_ns, a_static_configuration_that_does_not_take_fails_after_one_check)
{
    adapter(false);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        log_capture log;
        // A mask with a hole: the static settings refuse it.
        tap.config(ip4("10.1.2.3"), ip4("255.0.255.0"), {}, 0);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        EXPECT_EQ(rec.configs, std::vector<bool>{false});
        // The comparison adds 1 for each line that matches. Two such lines are expected, so a job
        // that kept on checking would be noticed.
        size_t checks = 0;
        for (auto& w : log.writes())
            checks += w.find("tap: config_thread, have") != std::string::npos;
        EXPECT_EQ(checks, 2u);
    });
    // The refused request must not leave its address on the adapter either.
    EXPECT_EQ(ip({"-4", "addr", "show", "dev", "tnl0"}).find("10.1.2.3"), std::string::npos);
}

TEST_F(tap_config_ns, dhcp_options_reach_resolved_or_the_record)
{
    // Kept for its guid, which leads to the records read at the end.
    netdev_device d = adapter(true);
    tap_conf c;
    c.ip = ip4("10.1.2.3");
    c.mask = ip4("255.255.0.0");
    c.dns = {ip4("10.1.0.53")};
    c.domain = "vpn.test";
    {
        // The inner block ends this service, so that the second half of the test finds none on the
        // bus.
        fake_resolve1 resolved;
        ASSERT_TRUE(resolved.svc.ok());
        with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
            tap.config(c);
            ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
        });
        std::string idx = std::to_string(ifindex());
        // Unlike a static adapter, one on DHCP passes on the domain too, after the servers.
        EXPECT_EQ(resolved.seen(), (std::vector<std::string>{"dns " + idx + " 10.1.0.53", "domains " + idx + " vpn.test"}));
    }
    // Without resolved on the bus the settings are kept as the adapter's
    // records.
    ASSERT_TRUE(ns.ip({"addr", "flush", "dev", "tnl0"}));
    // Other servers than before, so that the records read below cannot stem from the first half.
    // The flush above takes the address away, so the adapter is not already in the state asked
    // for.
    c.dns = {ip4("10.1.0.54"), ip4("10.1.0.55")};
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        tap.config(c);
        ASSERT_TRUE(turn_until(loop, [&] { return !rec.configs.empty(); }));
    });
    uint32_t type = 0;
    std::string servers, domain;
    EXPECT_TRUE(reg_get_value(reg_root::local_machine, netdev_tcpip_key(d.guid), "NameServer", type, servers));
    EXPECT_TRUE(reg_get_value(reg_root::local_machine, netdev_tcpip_key(d.guid), "Domain", type, domain));
    // The two servers are kept as one text, joined by a comma without a space.
    EXPECT_EQ(servers, "10.1.0.54,10.1.0.55");
    EXPECT_EQ(domain, "vpn.test");
}

TEST_F(tap_config_ns, closing_during_a_job_answers_nothing)
{
    adapter(true);
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        log_capture log;
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), {}, 0);
        // Closed before the loop has turned, so the job's result has not been delivered yet.
        tap.close();
        // With no answer to wait for, the log line tells when the thread is through.
        ASSERT_TRUE(turn_until(loop, [&] { return log.contains("tap: config_thread done"); }));
        // One more turn, without waiting, gives a result still queued the chance to show up
        // wrongly as an answer.
        loop.run_once(0);
        EXPECT_TRUE(rec.configs.empty());
        // A request while closed is an error with no answer.
        tap.config(ip4("10.1.2.3"), ip4("255.255.0.0"), {}, 0);
        // Checked without turning the loop: the error is logged before config() returns.
        EXPECT_TRUE(log.contains("tap: do_config() error"));
        EXPECT_TRUE(rec.configs.empty());
    });
}
