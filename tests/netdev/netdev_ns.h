#pragma once

// A network namespace and a temporary root for one adapter-layer test, with
// helpers that make the links the tests list: product TAPs (persistent TAP
// links with their device records, as installing writes them), veth pairs
// and bridges. The layer's calls run inside the namespace through `in`.

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "netdev/device_record.h"
#include "support/netns.h"
#include "support/temp_root.h"

class netdev_ns : public ::testing::Test {
protected:
    void SetUp() override;

    void in(const std::function<void()>& fn) const { ns.enter(fn); }
    // A product TAP of that kernel name; its record, written by the layer.
    netdev_device add_tap(const std::string& kernel, const std::string& alias = "");
    // `ip` inside the namespace: its standard output.
    std::string ip(const std::vector<std::string>& args) const;
    // A switch under /proc/sys as the namespace reads it ("net/ipv6/...").
    std::string sysctl(const std::string& path) const;

    temp_root root;
    netns ns{"nd"};
};
