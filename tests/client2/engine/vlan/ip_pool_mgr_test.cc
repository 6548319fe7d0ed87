// The static pool of gateway domains: which address each member gets, what
// release and a new range do to the members, and what the pool reports.

#include "client2/engine/vlan/ip_pool_mgr.h"

#include "common/text_forms.h"

#include <gtest/gtest.h>

namespace {

// A text that does not parse is recorded as a failure together with that text, and the test goes
// on, since EXPECT does not return.
uint32_t pool_ip(const char* text)
{
    uint32_t a = 0;
    EXPECT_TRUE(ip4_from_text(text, a)) << text;
    return a;
}

// Every result as "<id> <address>" or "<id> error".
struct pool_results : ip_pool_cb {
    void on_ip_ready(const std::string& id, const ip_info& info) override
    {
        got.push_back(id + " " + ip4_to_text(info.addr));
        last = info;
    }
    void on_ip_error(const std::string& id) override { got.push_back(id + " error"); }
    // Hands over what has gathered since the last call, joined by ", ", and empties the list, so
    // each check sees just the results of the renewals before it. Ids appear in the order the pool
    // called back.
    std::string take()
    {
        std::string s;
        for (const std::string& g : got)
            s += (s.empty() ? "" : ", ") + g;
        got.clear();
        return s;
    }
    std::vector<std::string> got;
    ip_info last;
};

ip_pool_cfg range(const char* start, const char* end)
{
    ip_pool_cfg c;
    c.start = pool_ip(start);
    c.end = pool_ip(end);
    c.netmask = pool_ip("255.255.255.0");
    c.gateway = pool_ip("10.77.0.1");
    c.domain = "lan.example";
    c.dns = {pool_ip("10.77.0.1"), pool_ip("10.77.0.162")};
    return c;
}

// The manager is given the address of cb, so cb is declared first: it is built before the manager
// and destroyed after it.
struct pool : ::testing::Test {
    // For settings that cost no current client its address and change nothing it was told. A test
    // that expects reported clients calls reconfigure itself.
    void config(const ip_pool_cfg& c)
    {
        std::set<std::string> changed;
        mgr.reconfigure(c, changed);
        EXPECT_TRUE(changed.empty());
    }
    void renew(const char* id, const char* want = "0.0.0.0") { mgr.renew(id, pool_ip(want), mac_addr{}, "host"); }

    pool_results cb;
    ip_pool_mgr mgr{&cb};
};

TEST_F(pool, hands_out_the_held_else_the_requested_else_the_lowest_free_address)
{
    config(range("10.77.0.160", "10.77.0.190"));
    renew("1-0-1");
    renew("1-0-1", "10.77.0.170");          // holds one already: keeps it
    renew("1-0-2", "10.77.0.170");          // free and in range
    renew("1-0-3", "10.77.0.162");          // a DNS server: the lowest free instead
    renew("1-0-4", "10.77.0.170");          // taken
    renew("1-0-5", "10.77.0.200");          // out of range
    // The scan starts at .160, which 1-0-1 holds, so 1-0-3 gets .161. For 1-0-4 it passes the DNS
    // server at .162 and ends at .163, and 1-0-5 gets .164.
    EXPECT_EQ(cb.take(), "1-0-1 10.77.0.160, 1-0-1 10.77.0.160, 1-0-2 10.77.0.170, 1-0-3 10.77.0.161, "
                         "1-0-4 10.77.0.163, 1-0-5 10.77.0.164");
    ip_info want;
    want.addr = pool_ip("10.77.0.164");
    want.mask = pool_ip("255.255.255.0");
    want.router = pool_ip("10.77.0.1");
    want.domain = "lan.example";
    want.dns = {pool_ip("10.77.0.1"), pool_ip("10.77.0.162")};
    EXPECT_EQ(cb.last, want);

    mgr.release("1-0-1");
    mgr.release("1-0-1"); // unknown by now: nothing
    renew("1-0-6");
    EXPECT_EQ(cb.take(), "1-0-6 10.77.0.160") << "the freed address is the lowest free one again";
}

TEST_F(pool, a_one_address_range_serves_one_client_and_a_reversed_range_is_swapped)
{
    config(range("10.77.0.170", "10.77.0.170"));
    renew("1-0-1");
    renew("1-0-2");
    EXPECT_EQ(cb.take(), "1-0-1 10.77.0.170, 1-0-2 error");
    EXPECT_EQ(mgr.find_client("1-0-2"), nullptr) << "a refused client holds nothing";

    // 1-0-1 still holds .170, which the swapped range .170 to .172 contains, so nobody is reported
    // and the scan gives 1-0-2 the next address, .171.
    config(range("10.77.0.172", "10.77.0.170"));
    EXPECT_EQ(mgr.cfg().start, pool_ip("10.77.0.170"));
    renew("1-0-2");
    renew("1-0-3", "10.77.0.172");
    EXPECT_EQ(cb.take(), "1-0-2 10.77.0.171, 1-0-3 10.77.0.172");
}

// A range up to the last address that is full ends the scan there: a 32-bit
// counter would wrap to 0 and never stop.
TEST_F(pool, a_full_range_at_the_top_of_the_address_space_reports_an_error)
{
    // The gateway sits on the last address, so .254 is the one address left to lease. The second
    // client's scan passes the held .254 and the gateway and has to stop there.
    ip_pool_cfg c = range("255.255.255.254", "255.255.255.255");
    c.gateway = pool_ip("255.255.255.255");
    c.dns.clear();
    config(c);
    renew("1-0-1");
    renew("1-0-2");
    EXPECT_EQ(cb.take(), "1-0-1 255.255.255.254, 1-0-2 error");
}

TEST_F(pool, a_new_range_reports_the_clients_that_lose_or_must_hear_again)
{
    config(range("10.77.0.160", "10.77.0.190"));
    renew("a", "10.77.0.165");
    renew("b", "10.77.0.185");
    renew("c", "10.77.0.170");
    cb.take();

    struct row {
        const char* name;
        ip_pool_cfg cfg;
        std::set<std::string> changed;
        std::vector<std::string> kept;
    };
    ip_pool_cfg shorter = range("10.77.0.160", "10.77.0.180");
    ip_pool_cfg new_dns = shorter;
    new_dns.dns = {pool_ip("10.77.0.170")};
    // The rows build on each other: each one is applied to the clients and settings the row before
    // left behind. So b, at .185, drops out when the end moves to .180 and is gone from the third
    // row as well.
    const row rows[] = {
        {"the same settings again", range("10.77.0.160", "10.77.0.190"), {}, {"a", "b", "c"}},
        {"a new end leaves b out", shorter, {"b"}, {"a", "c"}},
        {"a DNS server on c's address: c goes, a hears", new_dns, {"a", "c"}, {"a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::set<std::string> changed;
        mgr.reconfigure(r.cfg, changed);
        EXPECT_EQ(changed, r.changed);
        EXPECT_EQ(mgr.client_ids(), r.kept);
    }
    EXPECT_TRUE(cb.got.empty()) << "reconfigure calls nobody back";
    // The range now ends at .180, so the .185 that d asks for is out of range though nobody holds
    // it, and d falls back to the lowest free address.
    renew("d", "10.77.0.185");
    renew("e");
    EXPECT_EQ(cb.take(), "d 10.77.0.160, e 10.77.0.161") << "freed addresses are free again";
}

} // namespace
