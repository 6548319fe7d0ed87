// Bridges of the product's adapter and a LAN link, in a namespace of the
// test's own: a veth end stands for the LAN.

#include "netdev/bridge.h"

#include "events/evl.h"
#include "netdev/netdev_job.h"
#include "netdev_ns.h"
#include "support/log_capture.h"

#include <chrono>

namespace {

// Exercises bridging against real kernel links: the fixture builds a LAN from a veth pair, the
// tests call the bridge functions or their jobs inside the namespace, and the result is read back
// as text printed by the ip command. The cases cover a LAN link that gets a new bridge, a LAN that
// is a bridge already, unknown names, and the jobs that report through a callback. Wherever a
// bridge is set up, it is also taken down, and the test checks that the links are back in their
// former state.
class bridge : public netdev_ns {
protected:
    // The LAN: a veth end with a static address and the default route.
    void static_lan()
    {
        // Deleting either end of a veth pair removes both. The far end is set up as well because
        // lan0 has a carrier only while its peer is up.
        ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "far0"}));
        ASSERT_TRUE(ns.ip({"link", "set", "far0", "up"}));
        ASSERT_TRUE(ns.ip({"link", "set", "lan0", "up"}));
        ASSERT_TRUE(ns.ip({"addr", "add", "10.9.0.2/24", "dev", "lan0"}));
        ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "10.9.0.1", "dev", "lan0"}));
    }
    std::string addr(const std::string& dev) const { return ip({"-4", "-o", "addr", "show", "dev", dev}); }
    std::string routes() const { return ip({"-4", "route", "show", "default"}); }
    // Returns the whole link line, not just the master's name, so callers search it for "master
    // tnlbr0". An empty string means the device does not exist.
    std::string master(const std::string& dev) const { return ip({"-o", "link", "show", "dev", dev}); }

    // Filled while the bridge is up and compared after it has been taken apart again.
    std::string bridged_addr, bridged_route;
};

} // namespace

TEST_F(bridge, a_static_lan_moves_onto_the_bridge_and_back)
{
    // Both passes share one namespace, so each must remove its links at the end or the next pass
    // could not create the same names.
    for (bool binding : {false, true}) {
        SCOPED_TRACE(binding ? "binding method" : "link method");
        add_tap("tnl0", "Tarnell");
        static_lan();
        std::string name;
        // A failed ASSERT inside the lambda returns from the lambda only; the checks after it
        // still run.
        in([&] { ASSERT_TRUE(add_bridge("Tarnell", "lan0", name, binding)); });
        EXPECT_EQ(name, "tnlbr0");
        EXPECT_NE(addr("tnlbr0").find("inet 10.9.0.2/24"), std::string::npos) << addr("tnlbr0");
        // No output means lan0 has no IPv4 address left: the address was moved, not copied.
        EXPECT_EQ(addr("lan0"), "");
        EXPECT_NE(routes().find("default via 10.9.0.1 dev tnlbr0"), std::string::npos) << routes();
        EXPECT_NE(master("tnl0").find("master tnlbr0"), std::string::npos) << master("tnl0");
        EXPECT_NE(master("lan0").find("master tnlbr0"), std::string::npos) << master("lan0");

        in([&] { ASSERT_TRUE(del_bridge("Tarnell", name, binding)); });
        // Empty output here means the bridge device itself is gone. The tap still exists, so below
        // its line is searched for the word "master" instead.
        EXPECT_EQ(master("tnlbr0"), "");
        EXPECT_NE(addr("lan0").find("inet 10.9.0.2/24"), std::string::npos) << addr("lan0");
        EXPECT_NE(routes().find("default via 10.9.0.1 dev lan0"), std::string::npos) << routes();
        EXPECT_EQ(master("tnl0").find("master"), std::string::npos) << master("tnl0");
        // This takes far0 away too, so the second pass can build the pair afresh.
        EXPECT_TRUE(ns.ip({"link", "del", "lan0"}));
        EXPECT_TRUE(ns.ip({"tuntap", "del", "mode", "tap", "name", "tnl0"}));
    }
}

TEST_F(bridge, a_lan_that_is_a_bridge_takes_the_tap_in)
{
    add_tap("tnl0", "Tarnell");
    ASSERT_TRUE(ns.ip({"link", "add", "home0", "type", "bridge"}));
    ASSERT_TRUE(ns.ip({"link", "set", "home0", "up"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "10.8.0.2/24", "dev", "home0"}));
    std::string name;
    log_capture log;
    // With home0 already a bridge, the tap joins it directly: the address stays where it is and no
    // tnlbr0 appears.
    in([&] { ASSERT_TRUE(add_bridge("Tarnell", "home0", name, false)); });
    EXPECT_NE(log.text().find("tap: device [home0] is a bridge\n"), std::string::npos) << log.text();
    EXPECT_NE(master("tnl0").find("master home0"), std::string::npos) << master("tnl0");
    EXPECT_NE(addr("home0").find("inet 10.8.0.2/24"), std::string::npos);
    EXPECT_EQ(master("tnlbr0"), "");

    // Only the tap leaves: the user's bridge stays.
    in([&] { ASSERT_TRUE(del_bridge("Tarnell", "", false)); });
    // The bridge name passed in was empty, so the tap is released and no bridge is deleted.
    EXPECT_NE(log.text().find("tap: don't need to delete bridge device\n"), std::string::npos);
    EXPECT_EQ(master("tnl0").find("master"), std::string::npos);
    EXPECT_NE(master("home0"), "");
}

TEST_F(bridge, unknown_names_change_nothing)
{
    add_tap("tnl0", "Tarnell");
    static_lan();
    log_capture log;
    std::string name;
    // The first two calls each pair one valid name with one unknown name, so both lookups are
    // tested separately. EXPECT lets all four calls run even if one fails.
    in([&] {
        EXPECT_FALSE(add_bridge("Tarnell", "nosuch", name, false));
        EXPECT_FALSE(add_bridge("nosuch", "lan0", name, false));
        EXPECT_FALSE(del_bridge("", "", false));
        EXPECT_FALSE(wbr_bridge_member("nosuch", true));
    });
    EXPECT_NE(log.text().find("tap: tap device [nosuch] not found\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("wbr: connection not found\n"), std::string::npos) << log.text();
    EXPECT_EQ(master("tnlbr0"), "");
    EXPECT_NE(addr("lan0").find("10.9.0.2/24"), std::string::npos);
    // An error value of -1 comes out as code 1, and the text shows the same number as 0x1.
    EXPECT_EQ(win32_exception("can't create bridge", -1).code, 1u);
    // rfind with position 0 tests for a prefix, so the system's wording after the number is left
    // open.
    EXPECT_EQ(std::string(win32_exception("can't create bridge", -1).what()).rfind("can't create bridge,  error: 0x1, ", 0),
              0u);
}

namespace {

// Keeps each report as one line of text, so a single comparison checks the order, the names, the
// results and that no report came twice.
struct bridge_reports : netdev_cb {
    void on_add_bridge(const std::string& name, bool ok, const std::string& bridge) override
    {
        got.push_back("add " + name + " " + (ok ? "ok " : "failed ") + bridge);
    }
    void on_del_bridge(const std::string& name, bool ok) override
    {
        got.push_back("del " + name + (ok ? " ok" : " failed"));
    }
    std::vector<std::string> got;
};

} // namespace

// The jobs do the real work off the loop; a leased LAN address moves with
// its remaining lifetime, since no DHCP client of ours follows it.
TEST_F(bridge, jobs_bridge_a_leased_lan_and_take_it_apart)
{
    add_tap("tnl0", "Tarnell");
    ASSERT_TRUE(ns.ip({"link", "add", "lan0", "type", "veth", "peer", "name", "far0"}));
    ASSERT_TRUE(ns.ip({"link", "set", "far0", "up"}));
    ASSERT_TRUE(ns.ip({"link", "set", "lan0", "up"}));
    // A limited lifetime makes ip print seconds where a permanent address shows "forever"; the
    // checks below rely on that word being absent.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.7.0.5/24", "dev", "lan0", "valid_lft", "3600", "preferred_lft", "3600"}));
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "10.7.0.1", "dev", "lan0"}));
    bridge_reports cb;
    in([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        std::string name;
        // With a callback, false means the job has not finished, not that it failed. The bridge
        // name arrives in on_add_bridge, so name stays empty.
        EXPECT_FALSE(netdev_job_add_bridge(loop, "Tarnell", "lan0", name, &cb));
        EXPECT_TRUE(name.empty());
        // One limit of 60 seconds covers both jobs. If it runs out, the loops end and the
        // comparison of reports fails.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tapdev_task_busy() && std::chrono::steady_clock::now() < deadline)
            loop.run_once(50);
        // Must be read between the two jobs, since the second one removes the bridge.
        bridged_addr = addr("tnlbr0");
        bridged_route = routes();
        EXPECT_FALSE(netdev_job_del_bridge(loop, "Tarnell", "tnlbr0", &cb));
        while (tapdev_task_busy() && std::chrono::steady_clock::now() < deadline)
            loop.run_once(50);
    });
    EXPECT_EQ(cb.got, (std::vector<std::string>{"add Tarnell ok tnlbr0", "del Tarnell ok"}));
    EXPECT_NE(bridged_addr.find("inet 10.7.0.5/24"), std::string::npos) << bridged_addr;
    EXPECT_EQ(bridged_addr.find("forever"), std::string::npos) << bridged_addr;
    EXPECT_NE(bridged_route.find("default via 10.7.0.1 dev tnlbr0"), std::string::npos) << bridged_route;
    std::string back = addr("lan0");
    EXPECT_NE(back.find("inet 10.7.0.5/24"), std::string::npos) << back;
    EXPECT_EQ(back.find("forever"), std::string::npos) << back;
    EXPECT_NE(routes().find("default via 10.7.0.1 dev lan0"), std::string::npos) << routes();
    EXPECT_EQ(master("tnlbr0"), "");
}
