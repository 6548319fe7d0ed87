// The bridged LAN's ARP cache in memory, time stepped by hand: who-has
// requests, replies, learning, and the entries' lives.

#include "client2/engine/vlan/arp_cache.h"

#include "client2/shared/shared_config.h"
#include "netlib2/arp_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The recorder prints only last bytes: this address ends in 5 and host_mac in 0xcc, so its
// resolution reads "resolved 5 204".
constexpr uint32_t host = 0x0A4D0005;   // 10.77.0.5
constexpr uint32_t self_ip = 0x0A4D0002;
constexpr uint8_t self_mac[6] = {0x06, 0x54, 0x4e, 1, 2, 3};
constexpr uint8_t host_mac[6] = {0x52, 0x54, 0, 0xaa, 0xbb, 0xcc};

struct lan_recorder : net_cb, arp_cache_cb {
    std::vector<arp_packet> sent; // who-has requests, read back
    std::vector<std::string> results;

    // Checks each frame the cache sends, in every test: broadcast destination, ARP type 0x0806,
    // and 60 bytes, which is 14 of Ethernet header, 28 of ARP and 18 of padding.
    void net_send_frame(const uint8_t* f, uint32_t len) override
    {
        EXPECT_EQ(len, 60u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f[i], 0xff);
        // Byte 22 is the ARP sender's hardware address: 14 bytes of Ethernet header, then 8 bytes
        // of fixed ARP fields.
        EXPECT_EQ(std::memcmp(f + 6, f + 22, 6), 0) << "the Ethernet source is the sender";
        EXPECT_EQ(f[12], 0x08);
        EXPECT_EQ(f[13], 0x06);
        arp_packet a;
        arp_read(f + 14, &a);
        sent.push_back(a);
    }
    void net_send_ip4(const uint8_t*, uint32_t, uint32_t) override {}
    void on_arp_resolved(uint32_t a, const uint8_t mac[6]) override
    {
        results.push_back("resolved " + std::to_string(a & 0xff) + " " + std::to_string(mac[5]));
    }
    // Failures share one list with resolutions, so a test sees their order and any unwanted extra
    // callback.
    void on_arp_failed(uint32_t a) override { results.push_back("failed " + std::to_string(a & 0xff)); }
};

struct arp_fixture : ::testing::Test {
    int64_t now = 5000;
    // The first clock reads the fixture's now, so time moves only in step(); the second stands
    // still.
    evl loop{evl_clock{[this] { return now; }, [] { return int64_t(1800000000); }}};
    shared_config cfg;
    lan_recorder lan;
    // Declared last because it is built from lan, cfg and loop, which must exist before it and
    // outlive it.
    arp_cache cache{&lan, &lan, cfg, loop};

    arp_fixture() { loop.init(); }
    // Moves time on and runs the timers that fell due.
    void step(int64_t ms)
    {
        // Time moves in slices of at most 100, so step(250) runs the loop at 100, 200 and 250. A
        // timer armed by a callback in one slice can then fall due in a later slice of the same
        // step.
        for (int64_t end = now + ms; now < end;) {
            now = std::min(end, now + 100);
            loop.run_once(0);
        }
    }
    // A lookup that may send; returns (known, pending).
    std::pair<bool, bool> ask(uint32_t a, uint8_t* mac = nullptr)
    {
        uint8_t scratch[6] = {};
        bool pending = false;
        bool known = cache.lookup(a, mac ? mac : scratch, self_ip, self_mac, &pending);
        return {known, pending};
    }
    // Hands the packet straight to the cache, without a frame, as if the owner of the address had
    // answered this host.
    void reply(uint32_t from, const uint8_t* mac)
    {
        arp_packet a;
        a.op = ARP_reply;
        std::memcpy(a.sha, mac, 6);
        a.spa = from;
        std::memcpy(a.tha, self_mac, 6);
        a.tpa = self_ip;
        cache.on_arp(a);
    }
};

TEST_F(arp_fixture, two_lookups_send_one_request_and_a_reply_resolves_both)
{
    EXPECT_EQ(ask(host), std::make_pair(false, true));
    step(300);
    // The first request is still open at 300 ms, so this lookup is pending too but sends nothing.
    EXPECT_EQ(ask(host), std::make_pair(false, true));
    ASSERT_EQ(lan.sent.size(), 1u);
    const arp_packet& r = lan.sent[0];
    EXPECT_EQ(r.op, ARP_request);
    EXPECT_TRUE(arp_is_ip4_ether(r));
    EXPECT_EQ(r.spa, self_ip);
    EXPECT_EQ(std::memcmp(r.sha, self_mac, 6), 0);
    EXPECT_EQ(r.tpa, host);
    EXPECT_EQ(std::memcmp(r.tha, "\0\0\0\0\0\0", 6), 0);

    reply(host, host_mac);
    EXPECT_EQ(lan.results, (std::vector<std::string>{"resolved 5 204"}));
    uint8_t mac[6] = {};
    EXPECT_EQ(ask(host, mac), std::make_pair(true, false));
    EXPECT_EQ(std::memcmp(mac, host_mac, 6), 0);
    // A second reply for a resolved entry changes nothing.
    reply(host, self_mac);
    EXPECT_EQ(lan.results.size(), 1u);
}

TEST_F(arp_fixture, a_late_reply_is_ignored_and_the_address_is_dropped_for_the_incomplete_time)
{
    ask(host);
    step(600);
    EXPECT_EQ(lan.results, (std::vector<std::string>{"failed 5"}));
    reply(host, host_mac);
    EXPECT_EQ(lan.results.size(), 1u);
    // Neither known nor pending: the failed entry stays and holds back a new request.
    EXPECT_EQ(ask(host), std::make_pair(false, false));
    // These two steps bracket the failed entry's end: it still blocks at 179600 ms after the first
    // lookup and is gone at 180600. The lookups in between do not prolong it.
    step(179000);
    EXPECT_EQ(ask(host), std::make_pair(false, false));
    EXPECT_EQ(lan.sent.size(), 1u);
    step(1000);
    EXPECT_EQ(cache.find(host), nullptr);
    EXPECT_EQ(ask(host), std::make_pair(false, true));
    EXPECT_EQ(lan.sent.size(), 2u);
}

TEST_F(arp_fixture, a_resolved_entry_lives_its_time_from_resolution_or_from_its_last_use)
{
    for (bool slide : {false, true}) {
        SCOPED_TRACE(slide);
        // Set after the cache was built, so the cache has to read the setting from the fixture's
        // cfg as it runs.
        cfg.arp_slide_age = slide;
        cache.learn(host, host_mac);
        // Used every five minutes for 25 minutes.
        bool alive_at_25 = true;
        for (int i = 0; i < 5; ++i) {
            step(300000);
            uint8_t mac[6];
            // Overwritten on each pass, so only the lookup at 25 minutes counts. The null pending
            // pointer keeps a lookup of an expired entry from starting a request, which would
            // later add a failure to the results.
            alive_at_25 = cache.lookup(host, mac, 0, self_mac, nullptr);
        }
        EXPECT_EQ(alive_at_25, slide);
        // Twenty minutes without use end the sliding entry as well, so the next pass starts with
        // no entry.
        step(1200000);
        EXPECT_EQ(cache.find(host), nullptr);
        EXPECT_TRUE(lan.results.empty());
    }
}

TEST_F(arp_fixture, lookups_without_a_pending_flag_and_replies_without_a_request_change_nothing)
{
    uint8_t mac[6];
    EXPECT_FALSE(cache.lookup(host, mac, self_ip, self_mac, nullptr));
    reply(host, host_mac);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(lan.sent.empty());
    // A request is no reply.
    ask(host);
    // A copy of the cache's own request, changed to come from the host; it carries the host's
    // addresses, and only the operation tells it from a reply.
    arp_packet req = lan.sent[0];
    std::memcpy(req.sha, host_mac, 6);
    req.spa = host;
    cache.on_arp(req);
    EXPECT_EQ(cache.find(host)->st, ARP_requesting);
}

TEST_F(arp_fixture, learning_an_address_under_request_resolves_it_at_once)
{
    ask(host);
    cache.learn(host, host_mac);
    EXPECT_EQ(lan.results, (std::vector<std::string>{"resolved 5 204"}));
    step(600);
    EXPECT_EQ(lan.results.size(), 1u) << "the request's time-out is gone";
    EXPECT_EQ(cache.find(host)->st, ARP_completed);
    // Learning over a failed entry makes it usable, silently.
    ask(host + 1);
    step(600);
    cache.learn(host + 1, host_mac);
    // The last result is still the failure, so learning made no callback here, unlike for the
    // address under request above.
    EXPECT_EQ(lan.results.back(), "failed 6");
    EXPECT_EQ(ask(host + 1), std::make_pair(true, false));
}

TEST_F(arp_fixture, a_probe_that_times_out_leaves_no_failed_entry)
{
    cache.probing = true;
    ask(host);
    step(600);
    EXPECT_EQ(lan.results, (std::vector<std::string>{"failed 5"}));
    EXPECT_EQ(cache.find(host), nullptr);
    // Without probing this lookup would be dropped, as the failed entry would still be there.
    EXPECT_EQ(ask(host), std::make_pair(false, true));
    EXPECT_EQ(lan.sent.size(), 2u);
}

TEST_F(arp_fixture, a_callback_may_look_up_again)
{
    // The prober asks again from inside the failure it hears of.
    struct again : lan_recorder {
        arp_cache* c = nullptr;
        void on_arp_failed(uint32_t a) override
        {
            lan_recorder::on_arp_failed(a);
            uint8_t mac[6];
            bool pending = false;
            c->lookup(a, mac, 0, self_mac, &pending);
        }
    } lan2;
    arp_cache c2{&lan2, &lan2, cfg, loop};
    // Set after construction, since the recorder and the cache each need the other's address.
    lan2.c = &c2;
    // Probing leaves no failed entry behind, so the lookup made inside the callback can send at
    // once.
    c2.probing = true;
    bool pending = false;
    uint8_t mac[6];
    c2.lookup(host, mac, 0, self_mac, &pending);
    step(1800);
    // Three requests time out within 1800 ms and each failure sends another: 1 + 3 = 4 requests,
    // the last still open.
    EXPECT_EQ(lan2.results.size(), 3u);
    EXPECT_EQ(lan2.sent.size(), 4u);
    // The lookups passed 0 as their own address, and the request carries it unchanged as its
    // sender.
    EXPECT_EQ(lan2.sent.back().spa, 0u);
}

} // namespace
