// The adapter test on the links of a namespace of the test's own: product
// TAPs (with their device records, as installing writes them) and a veth
// pair beside them.

#include "client2/ui/win32/diagnosis/dt_adapters.h"

#include "client2/ui/text/lng.h"
#include "diag_recorder.h"
#include "netdev/device_record.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs the adapter test against a recorder and compares the outcome it reports. The helper checks
// what is the same for every outcome, one finish, the go-on flag, the name and the single progress
// line, and returns the recorder, so the cases compare only level, info and details. The first
// case gives no listing, so the links of the current network namespace count and the helper has to
// be called inside ns.enter; the second hands in listings of its own and needs no privileges.
diag_recorder run(DTAdapters::listing list = {})
{
    diag_recorder rec;
    DTAdapters test(&rec, std::move(list));
    test.run();
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_TRUE(rec.go_on);
    EXPECT_EQ(rec.name, "Adapters");
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Getting information from adapters"}));
    return rec;
}

} // namespace

TEST(dt_adapters, product_taps_by_connection_name_and_the_disabled_marked)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs /dev/net/tun for the TAP links";
    ASSERT_TRUE(lng_parse(""));
    log_capture log;
    temp_root root;
    netns ns("dtad");
    ASSERT_TRUE(ns.ok());
    // The alias is the connection name that the details show in brackets, not the kernel name. The
    // veth pair below gets no device record and must stay out of the list.
    auto add_tap = [&](const std::string& kernel, const std::string& alias) {
        ASSERT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", kernel}));
        ASSERT_TRUE(ns.ip({"link", "set", kernel, "alias", alias}));
        netdev_device d;
        ASSERT_TRUE(netdev_device_new(kernel, d));
    };

    // No product adapter: nothing was looked at, so not "OK" above an empty
    // list, but YELLOW and said so.
    diag_recorder rec;
    ns.enter([&] { rec = run(); });
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.info, "No adapter found");
    EXPECT_EQ(rec.details, "");

    add_tap("tnl0", "Tarnell");
    add_tap("tnl1", "Tarnell 2");
    ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
    // tnl1 is left down on purpose: one disabled adapter is enough to turn the whole result
    // yellow.
    for (const char* l : {"tnl0", "ve0", "ve1"})
        ASSERT_TRUE(ns.ip({"link", "set", l, "up"}));
    ns.enter([&] { rec = run(); });
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.info, "Problems found");
    EXPECT_EQ(rec.details, "Found adapters: \n\t[Tarnell]\n\t[Tarnell 2] - Disabled");

    ASSERT_TRUE(ns.ip({"link", "set", "tnl1", "up"}));
    ns.enter([&] { rec = run(); });
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_EQ(rec.details, "Found adapters: \n\t[Tarnell]\n\t[Tarnell 2]");
}

TEST(dt_adapters, only_the_exact_component_id_counts)
{
    ASSERT_TRUE(lng_parse(""));
    auto list = [](std::vector<netdev_rec>& out) {
        out.clear();
        // Only the third id matches. A comparison that ignored case would add "link Tarnell", one
        // by prefix "link tarnell2".
        for (const char* component : {"Tarnell", "tarnell2", "tarnell", "tun"}) {
            netdev_rec r;
            r.component_id = component;
            r.conn_name = std::string("link ") + component;
            r.enabled = 0;
            out.push_back(r);
        }
        return true;
    };
    diag_recorder rec = run(list);
    EXPECT_EQ(rec.details, "Found adapters: \n\t[link tarnell] - Disabled");
    EXPECT_EQ(rec.code(), DIAG_yellow);

    // A listing that fails is told apart from an empty one by its info and details; the level is
    // yellow for both.
    rec = run([](std::vector<netdev_rec>&) { return false; });
    EXPECT_EQ(rec.code(), DIAG_yellow);
    EXPECT_EQ(rec.info, "Cannot list adapters");
    EXPECT_EQ(rec.details, "Unable to get information from adapters");
}
