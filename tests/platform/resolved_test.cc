// The per-link DNS settings through resolved, against a stand-in resolved
// on a private bus: what is written reads back, what another party set is
// read as it stands, and a resolved that is absent or never answers.

#include "platform/resolved.h"

#include "support/fake_resolve1.h"
#include "support/private_bus.h"

#include <arpa/inet.h>
#include <cerrno>

#include <gtest/gtest.h>

TEST(resolved, written_settings_read_back_and_others_as_they_stand)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_resolve1 fake;
    ASSERT_TRUE(fake.ok());

    ASSERT_EQ(resolved_set_link_dns(7, {0x0A010035, 0x0A010036}), 0);
    ASSERT_EQ(resolved_set_link_domains(7, {"vpn.test"}), 0);
    resolved_link_dns got;
    ASSERT_EQ(resolved_get_link_dns(7, got, 2000), 0);
    EXPECT_EQ(got, (resolved_link_dns{{0x0A010035, 0x0A010036}, 0, {"vpn.test"}}));

    // Another link, set by someone else: an IPv6 server and a routing-only
    // domain among them.
    fake.hold(9, {0xC0A80001}, {"~corp.test", "home.test"});
    {
        std::lock_guard<std::mutex> lock(fake.m);
        in6_addr a6{};
        inet_pton(AF_INET6, "fd00::53", &a6);
        fake.held[9].servers.push_back({AF_INET6, std::string(reinterpret_cast<const char*>(&a6), 16)});
    }
    ASSERT_EQ(resolved_get_link_dns(9, got, 2000), 0);
    EXPECT_EQ(got, (resolved_link_dns{{0xC0A80001}, 1, {"~corp.test", "home.test"}}));

    // A link that holds nothing.
    ASSERT_EQ(resolved_get_link_dns(11, got, 2000), 0);
    EXPECT_EQ(got, resolved_link_dns{});
}

TEST(resolved, absent_is_esrch_and_a_silent_one_times_out)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    resolved_link_dns got;
    got.other_servers = 5;
    EXPECT_EQ(resolved_get_link_dns(7, got, 2000), ESRCH);
    EXPECT_EQ(got, resolved_link_dns{});
    EXPECT_EQ(resolved_set_link_dns(7, {0x0A010035}), ESRCH);

    // The name is taken, but nothing ever answers on it.
    bus_service silent("org.freedesktop.resolve1");
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(resolved_get_link_dns(7, got, 100), ETIMEDOUT);
}
