#pragma once

// Test doubles of the peer transport's and the virtual LAN's operations that
// the engine core calls. In client2_engine_test they take the place of
// client2_engine_unbuilt's unbuilt_transport.cc and unbuilt_vlan.cc: the
// doubles define every operation of those two files, so the linker never
// takes either (a link error about a second definition means one of them
// gained an operation that the doubles must define too). The IPv6 stack
// job of the adapter subsystem (netdev) is replaced the same way: the double
// only records the call, and the test ends the job by calling the engine's
// on_ipv6_stack_loaded.
//
// Each call is kept as a line of text, in order, naming the peer or domain
// it was about; the few that return something return what the test set.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct seam_calls {
    std::vector<std::string> calls;
    int32_t add_domain_result = 1;
    bool delete_domain_result = true;
    // Ids that setup_vpn_domain adds to the caller's set.
    std::set<std::string> setup_adds;
    // When set, test_packet_create makes a local remote test that reports
    // this at its start.
    bool local_test = false;
    std::string local_report;

    void reset() { *this = seam_calls(); }
    // The calls whose text starts with `prefix`.
    std::vector<std::string> named(const std::string& prefix) const;
};

// The one recorder of the test program; tests reset it first.
seam_calls& seams();
