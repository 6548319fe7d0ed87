// The IPv6 stack job switches IPv6 on in the network namespace it runs in:
// here one of the test's own, where the switch starts off, with a temporary
// root for the adapters' records.

#include "netdev/ipv6_stack_job.h"

#include "events/evl.h"
#include "platform/ipv6_state.h"
#include "netdev/device_record.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Runs the job once with a callback and a turning loop, and then without a callback, where the
// return value is the result. The fixture first switches IPv6 off in the namespace, so a switch
// that reads "0" afterwards was changed by the job. The files under /proc/sys/net show the
// namespace of the thread that reads them, so switches are read inside ns.enter and copied out for
// the checks.
struct job_end : netdev_cb {
    void on_ipv6_stack_loaded(bool ok) override
    {
        calls++;
        result = ok;
    }
    int calls = 0;
    bool result = false;
};

// Gives "0" for IPv6 on and "1" for off. A file that cannot be opened gives an empty string, which
// matches neither.
std::string switch_of(const std::string& conf)
{
    std::ifstream f("/proc/sys/net/ipv6/conf/" + conf + "/disable_ipv6");
    std::string v;
    f >> v;
    return v;
}

class ipv6_stack_job : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!netns_available())
            GTEST_SKIP() << "needs root and the ip command";
        if (!temp_dir::exists("/proc/net/if_inet6"))
            GTEST_SKIP() << "the kernel has no IPv6";
        ASSERT_TRUE(ns.ok());
        // "all" reaches the links that exist, such as lo; "default" is what links created later
        // start with. Each temporary stream closes at the end of its statement, so the value is
        // written by then.
        ns.enter([] {
            std::ofstream("/proc/sys/net/ipv6/conf/all/disable_ipv6") << "1";
            std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1";
        });
    }

    temp_root root;
    netns ns{"ipv6job"};
};

TEST_F(ipv6_stack_job, with_a_callback_it_runs_on_a_worker_and_reports_on_the_loop)
{
    job_end end;
    std::string all, deflt, lo;
    uint8_t supported = 0, installed = 0;
    bool answered_later = false;
    ns.enter([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        EXPECT_FALSE(netdev_job_load_ipv6_stack(loop, &end));
        // Taken before the loop turns: the callback must not run inside the call that starts the
        // job.
        answered_later = end.calls == 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (end.calls == 0 && std::chrono::steady_clock::now() < deadline)
            loop.run_once(50);
        all = switch_of("all");
        deflt = switch_of("default");
        lo = switch_of("lo");
        get_ipv6_stack_state(supported, installed);
    });
    EXPECT_TRUE(answered_later);
    EXPECT_EQ(end.calls, 1);
    EXPECT_TRUE(end.result);
    EXPECT_EQ(all, "0");
    EXPECT_EQ(deflt, "0");
    EXPECT_EQ(lo, "0") << "the links that exist follow";
    EXPECT_EQ(installed, 1);
}

TEST_F(ipv6_stack_job, without_a_callback_it_runs_at_once)
{
    bool ok = false;
    std::string all;
    ns.enter([&] {
        // The loop is neither initialised nor turned, because nothing is reported through it here.
        evl loop;
        ok = netdev_job_load_ipv6_stack(loop, nullptr);
        all = switch_of("all");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(all, "0");
}

// Switching IPv6 on reaches every link; the product's adapters are kept
// without it. A second run finds it on.
TEST_F(ipv6_stack_job, the_products_adapters_stay_without_ipv6)
{
    if (!temp_dir::exists("/dev/net/tun"))
        GTEST_SKIP() << "needs /dev/net/tun";
    // Both links are created after SetUp, so they start with IPv6 off; lan0 reading "0" later is
    // the job's doing.
    ASSERT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", "tnl0"}));
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}));
    std::string tap, lan;
    ns.enter([&] {
        netdev_device d;
        // Must come before the job: it makes tnl0 one of the product's adapters, while lan0 stands
        // for the other links.
        ASSERT_TRUE(netdev_device_new("tnl0", d));
        evl loop;
        log_capture log;
        EXPECT_TRUE(netdev_job_load_ipv6_stack(loop, nullptr));
        // Read before the second run, so these values show what the first run did.
        tap = switch_of("tnl0");
        lan = switch_of("lan0");
        EXPECT_TRUE(netdev_job_load_ipv6_stack(loop, nullptr));
        EXPECT_TRUE(log.contains("tap: IPv6 is already installed\n"));
    });
    EXPECT_EQ(tap, "1");
    EXPECT_EQ(lan, "0");
}

} // namespace
