#pragma once

// Test helpers: the links and rules that tie the test's namespaces
// (support/netns.h) into small networks. Each object makes its links or
// rules when built and removes exactly those when it goes, so objects
// declared after their namespaces tear down first. Addresses are given as
// "10.201.0.2/24"; an empty address leaves the link without one (a bridge
// port). Every link is brought up.
//
//   netns lan{"lan"}, gw{"gw"};
//   netns_veth v{lan, "l0", "10.201.0.2/24", gw, "g0", "10.201.0.1/24"};
//   netns_dummy wan{gw, "wan0", "1.2.3.4/32"};
//   netns_nft rules{gw, "table inet t { chain c { type filter hook input priority 0; } }"};
//
//   netns_switch sw{"sw"};              // a bridge in a namespace of its own
//   sw.plug(a, "e0", "10.202.0.1/24");  // veth e0 in `a`, its peer on the bridge
//   sw.plug(b, "e0", "10.202.0.2/24");

#include <memory>
#include <string>
#include <vector>

#include "support/netns.h"

// A veth pair: `a_if` in namespace `a`, `b_if` in `b`.
class netns_veth {
public:
    netns_veth(const netns& a, const std::string& a_if, const std::string& a_addr, const netns& b,
        const std::string& b_if, const std::string& b_addr);
    ~netns_veth();
    netns_veth(const netns_veth&) = delete;
    netns_veth& operator=(const netns_veth&) = delete;

    bool ok() const { return ok_; }

private:
    std::string ns_;
    std::string if_;
    bool made_ = false;
    bool ok_ = false;
};

// A dummy link in `ns`, up, with `addr` on it: an address the namespace owns
// that no traffic ever reaches. Where the kernel lacks the dummy driver, a
// veth pair with both ends in `ns` (the other end `ifname` + "p") does.
class netns_dummy {
public:
    netns_dummy(const netns& ns, const std::string& ifname, const std::string& addr);
    ~netns_dummy();
    netns_dummy(const netns_dummy&) = delete;
    netns_dummy& operator=(const netns_dummy&) = delete;

    bool ok() const { return ok_; }

private:
    std::string ns_;
    std::string if_;
    bool made_ = false;
    bool ok_ = false;
};

// nftables rules loaded with `nft -f` inside `ns`. The tables that loading
// made are deleted when the object goes; tables that were there stay.
class netns_nft {
public:
    netns_nft(const netns& ns, const std::string& ruleset);
    ~netns_nft();
    netns_nft(const netns_nft&) = delete;
    netns_nft& operator=(const netns_nft&) = delete;

    bool ok() const { return ok_; }
    // "family name" of each table the rules made.
    const std::vector<std::string>& tables() const { return tables_; }
    // `nft list ruleset` inside the namespace.
    std::string list() const;

private:
    const netns& ns_;
    std::vector<std::string> tables_;
    bool ok_ = false;
};

// A switch: a namespace of its own holding bridge "br0". Each plug adds a
// veth pair from a namespace onto the bridge; everything goes with the
// switch.
class netns_switch {
public:
    explicit netns_switch(const std::string& tag);
    ~netns_switch();
    netns_switch(const netns_switch&) = delete;
    netns_switch& operator=(const netns_switch&) = delete;

    bool ok() const { return ok_; }
    const netns& ns() const { return ns_; }
    // A veth `ifname` (with `addr`) in `host`, its peer a port of the bridge.
    bool plug(const netns& host, const std::string& ifname, const std::string& addr);

private:
    netns ns_;
    std::vector<std::unique_ptr<netns_veth>> ports_;
    bool ok_ = false;
};

// The lines of `ip -n <ns> args...`'s standard output, joined; empty on failure.
std::string netns_ip_output(const netns& ns, const std::vector<std::string>& args);
