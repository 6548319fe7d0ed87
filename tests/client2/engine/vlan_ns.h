#pragma once

// A network namespace for tests of product TAPs (the virtual LAN's domains
// on them, the adapter layer's jobs): skipped without root, the ip command
// or /dev/net/tun.

#include "netdev/netdev_ns.h"

#include <unistd.h>

class vlan_ns : public netdev_ns {
protected:
    void SetUp() override
    {
        if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
        netdev_ns::SetUp();
    }
};
