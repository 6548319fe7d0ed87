/*
 * Readies the namespace for a test or skips it where the machine lacks the means, makes TAP links
 * together with their records, and reads state back as the text that tools print inside the
 * namespace.
 */
#include "netdev_ns.h"

#include "support/child_process.h"

#include <unistd.h>

void netdev_ns::SetUp()
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs /dev/net/tun for the TAP links";
    ASSERT_TRUE(ns.ok());
}

netdev_device netdev_ns::add_tap(const std::string& kernel, const std::string& alias)
{
    EXPECT_TRUE(ns.ip({"tuntap", "add", "mode", "tap", "name", kernel}));
    if (!alias.empty()) {
        EXPECT_TRUE(ns.ip({"link", "set", kernel, "alias", alias}));
    }
    netdev_device d;
    EXPECT_TRUE(netdev_device_new(kernel, d));
    return d;
}

std::string netdev_ns::ip(const std::vector<std::string>& args) const
{
    // With -n, `ip` itself switches to the namespace.
    std::vector<std::string> argv = {"/usr/sbin/ip", "-n", ns.name()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    run_tool(argv, "", out);
    return out;
}

std::string netdev_ns::sysctl(const std::string& path) const
{
    std::string out;
    run_tool(ns.exec({"cat", "/proc/sys/" + path}), "", out);
    // Values under /proc/sys end in a newline; without it callers can compare with "1".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
