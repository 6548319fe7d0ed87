/*
 * Checks the two places a proxy script URL from DHCP is read from: NetworkManager over D-Bus and
 * the lease files of systemd-networkd. The lookups return whether they found a URL and put it in a
 * string argument. The tables preset that string to "unchanged", so a failed lookup that still
 * writes to it is caught.
 */
#include "platform/dhcp_wpad.h"

#include <gtest/gtest.h>

#include "support/fake_network_manager.h"
#include "support/temp_dir.h"

TEST(dhcp_wpad, network_manager_primary_connection_first)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    std::string url = "unchanged";
    // No NetworkManager on the bus.
    EXPECT_FALSE(dhcp_wpad_from_network_manager(url));

    using conn = fake_network_manager::connection;
    // Has DHCP options but no wpad among them, so the search must go on past it.
    const conn plain{true, {{"ip_address", "10.1.0.5"}, {"domain_name", "corp.test"}}};
    // primary is an index into conns, and -1 stands for none. In the first row connection 1 wins
    // although connection 0 also has a URL, and the newline at the end of its value is dropped.
    const struct {
        const char* what;
        std::vector<conn> conns;
        int primary;
        const char* want; // nullptr: nothing found
    } cases[] = {
        {"the primary connection's option wins",
            {{true, {{"wpad", "http://other/wpad.dat"}}}, {true, {{"wpad", "http://primary/wpad.dat\n"}}}}, 1,
            "http://primary/wpad.dat"},
        {"a primary without DHCP gives way to the others", {{true, {{"wpad", "http://other/x.pac"}}}, {false, {}}}, 1,
            "http://other/x.pac"},
        {"no primary connection", {plain, {true, {{"wpad", "http://b/"}}}}, -1, "http://b/"},
        {"no option anywhere", {plain, {false, {}}}, 0, nullptr},
        {"an empty option", {{true, {{"wpad", ""}}}}, 0, nullptr},
    };
    for (auto& c : cases) {
        fake_network_manager nm(c.conns, c.primary);
        ASSERT_TRUE(nm.ok());
        // Set again in each round, since a successful one leaves its URL behind.
        url = "unchanged";
        EXPECT_EQ(dhcp_wpad_from_network_manager(url), c.want != nullptr) << c.what;
        EXPECT_EQ(url, c.want ? c.want : "unchanged") << c.what;
    }
}

TEST(dhcp_wpad, networkd_lease_files)
{
    // The value is hex, two digits a byte in either case: 68 74 74 70 gives "http". A value of
    // zero bytes only counts as nothing found, and the key must start its line, so XOPTION_252
    // does not match.
    const struct {
        const char* text;
        const char* want; // nullptr: nothing found
    } cases[] = {
        // "http://w/p.pac" with the zero byte many servers end a text with.
        {"# This is private data. Do not parse.\nADDRESS=10.1.0.5\nOPTION_252=687474703a2f2f772f702e70616300\n",
            "http://w/p.pac"},
        {"OPTION_252=687474703A2F2F772F\n", "http://w/"},
        {"ADDRESS=10.1.0.5\nOPTION_249=0a\n", nullptr},
        {"OPTION_252=6874740\n", nullptr},  // odd length
        {"OPTION_252=zz\n", nullptr},
        {"OPTION_252=0000\n", nullptr},
        {"XOPTION_252=41\n", nullptr},
    };
    for (auto& c : cases) {
        std::string url = "unchanged";
        EXPECT_EQ(dhcp_lease_wpad(c.text, url), c.want != nullptr) << c.text;
        EXPECT_EQ(url, c.want ? c.want : "unchanged") << c.text;
    }

    // The folder: files named by link index, the lowest index with the
    // option first; other files are not leases.
    temp_dir leases;
    // Names compare as numbers: as text "12" would come before "7". Link 3 is lower still but has
    // no option, so 7 wins.
    temp_dir::write(leases.file("12"), "OPTION_252=687474703a2f2f7477656c76652f\n");
    temp_dir::write(leases.file("3"), "ADDRESS=10.1.0.5\n");
    temp_dir::write(leases.file("7"), "OPTION_252=687474703a2f2f736576656e2f\n");
    temp_dir::write(leases.file("1.tmp"), "OPTION_252=687474703a2f2f746d702f\n");
    std::string url;
    EXPECT_TRUE(dhcp_wpad_from_leases(leases.path(), url));
    EXPECT_EQ(url, "http://seven/");
    // A folder that is not there is reported as nothing found.
    EXPECT_FALSE(dhcp_wpad_from_leases(leases.file("missing"), url));
}
