// The LAN DHCP client in memory: the frames it sends for each step of a
// member's lease, its answers to the server's replies and to ARP, and its
// timers on a clock the test steps by hand.

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/vlan/dhcp_client.h"

#include "client2/shared/shared_config.h"
#include "dhcp_client_lease.h"
#include "events/evl.h"
#include "netlib2/arp_frame.h"
#include "netlib2/wire.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr uint32_t bcast_ip = 0xFFFFFFFF;
constexpr uint32_t server_ip = 0x0a4d0001; // 10.77.0.1
constexpr uint32_t addr = 0x0a4d0078;      // 10.77.0.120
const mac6 lease_member_mac{0x06, 0x54, 0x4e, 0x01, 0x02, 0x03};
const mac6 other_mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
// Also the destination the client leaves in a frame with a unicast next hop; whoever sends the
// frame fills in the MAC.
const mac6 no_mac{};
const mac6 all_ff{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Option 55 as the client must send it; the order is compared too.
const std::vector<uint8_t> param_request{1, 3, 6, 15, 44, 46, 47};

enum : uint8_t { DISCOVER = 1, OFFER = 2, REQUEST = 3, DECLINE = 4, ACK = 5, NAK = 6, RELEASE = 7 };

// Runs the client with no sockets and no real time: net records its frames, pool its events, and
// clock moves only in step. Sending and answering happen inside renew and deliver, while anything
// that waits needs step.
class dhcp_lease : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.init());
        loop.run_once(0);
    }

    // Turns the loop in steps of 50 ms until `ms` have passed.
    void step(int64_t ms)
    {
        int64_t end = clock + ms;
        while (clock < end) {
            // The last turn lands exactly on end. A timer that falls between two turns is seen up
            // to 50 ms late, which is why the limits below are 1050 for a random part of 1000 ms.
            clock = std::min(clock + 50, end);
            loop.run_once(0);
        }
    }
    // The client keeps t1, t2 and lease in seconds of this clock, so tests compare them with a
    // base taken here.
    int64_t sec() const { return clock / 1000; }

    const sent_frame& last() const { return net.frames.back(); }
    size_t sent() const { return net.frames.size(); }
    // Needs a lease for id: find gives null once it is released or has failed.
    uint32_t state() const { return client.find(id)->state; }

    // DISCOVER, OFFER, REQUEST, ACK: the lease is probing `addr`.
    void ack_lease(dhcp_reply ack_changes(dhcp_reply) = nullptr)
    {
        client.renew(id, 0, lease_member_mac, "laptop");
        deliver(client, server_reply(last(), OFFER, addr).frame());
        // By now last() is the REQUEST that the OFFER brought about, so the ACK answers the right
        // frame.
        dhcp_reply ack = server_reply(last(), ACK, addr);
        deliver(client, (ack_changes ? ack_changes(ack) : ack).frame());
    }
    void bind_lease(dhcp_reply ack_changes(dhcp_reply) = nullptr)
    {
        ack_lease(ack_changes);
        // Probes go out at 0, 1 and 2 s and the wait after the third ends at 3 s. The ASSERT
        // leaves only this helper, so a test whose lease did not bind still runs on to its next
        // line.
        step(3000);
        ASSERT_EQ(state(), DHCP_bound);
    }

    // Declared before loop and net, which read it; client comes after everything it is given, so
    // it is destroyed before them.
    int64_t clock = 1000000;
    evl loop{evl_clock{[this] { return clock; }, [this] { return clock / 1000; }}};
    shared_config cfg;
    recording_net net{&clock};
    recording_pool_cb pool;
    drop_log drops;
    dhcp_client client{&net, &pool, cfg, drops, loop};
    const std::string id = "123456789";
};

TEST_F(dhcp_lease, leases_probes_and_binds_with_the_servers_information)
{
    client.renew(id, 0, lease_member_mac, "laptop");
    ASSERT_EQ(sent(), 1u);
    // A copy, since last() refers into net.frames, which the next frame may reallocate.
    sent_frame discover = last();
    EXPECT_EQ(discover.type, DISCOVER);
    EXPECT_TRUE(discover.ip4);
    EXPECT_EQ(discover.next_hop, bcast_ip);
    EXPECT_EQ(discover.dst, all_ff);
    EXPECT_EQ(discover.src, lease_member_mac);
    EXPECT_EQ(discover.chaddr, lease_member_mac);
    EXPECT_EQ(discover.ip_src, 0u);
    EXPECT_EQ(discover.ip_dst, bcast_ip);
    EXPECT_EQ(discover.ciaddr, 0u);
    EXPECT_EQ(discover.flags, 0u);
    // Message type, client id, host name and parameter list, in this order.
    EXPECT_EQ(discover.option_codes, (std::vector<uint8_t>{53, 61, 12, 55}));
    EXPECT_EQ(discover.opt_text(61), id);
    EXPECT_EQ(discover.opt_text(12), "laptop");
    EXPECT_EQ(discover.opts[55], param_request);
    EXPECT_EQ(state(), DHCP_selecting);

    // The domain here is "lan" but the ACK says "home", which shows that the result comes from the
    // ACK.
    deliver(client, server_reply(discover, OFFER, addr).opt(15, {'l', 'a', 'n'}).frame());
    ASSERT_EQ(sent(), 2u);
    sent_frame request = last();
    EXPECT_EQ(request.type, REQUEST);
    EXPECT_EQ(request.xid, discover.xid);
    EXPECT_EQ(request.dst, all_ff);
    EXPECT_EQ(request.ip_src, 0u);
    EXPECT_EQ(request.ciaddr, 0u);
    // Adds the address wanted (50) and the chosen server (54); the address is not in ciaddr
    // because the member does not hold it yet.
    EXPECT_EQ(request.option_codes, (std::vector<uint8_t>{53, 61, 50, 54, 12, 55}));
    EXPECT_EQ(request.opt32(50), addr);
    EXPECT_EQ(request.opt32(54), server_ip);

    // Only the first OFFER of an exchange counts.
    deliver(client, server_reply(discover, OFFER, addr + 1).frame());
    EXPECT_EQ(sent(), 2u);

    dhcp_reply ack = server_reply(request, ACK, addr);
    // server_reply has already put in one router and one DNS server; the second options 3 and 6
    // must replace them, not add to them.
    ack.opt(3, {10, 77, 0, 254, 10, 77, 0, 1})
        .opt(6, {10, 77, 0, 53, 10, 77, 0, 54})
        .opt(15, {'h', 'o', 'm', 'e'})
        .opt(44, {10, 77, 0, 2})
        .opt(46, {8});
    deliver(client, ack.frame());
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(last().arp_op, ARP_request);
    EXPECT_EQ(last().dst, all_ff);
    EXPECT_EQ(last().sha, lease_member_mac);
    EXPECT_EQ(last().spa, 0u);
    EXPECT_EQ(last().tha, no_mac);
    EXPECT_EQ(last().tpa, addr);
    EXPECT_FALSE(last().ip4);
    EXPECT_TRUE(pool.events.empty());

    // Three probes a second apart, then the announcement and the answer.
    step(2950);
    // DISCOVER, REQUEST and three probes at 0, 1 and 2 s; at 2.95 s the last wait is still
    // running.
    ASSERT_EQ(sent(), 5u);
    EXPECT_EQ(net.frames[3].at_ms - net.frames[2].at_ms, 1000);
    EXPECT_EQ(net.frames[4].tpa, addr);
    EXPECT_TRUE(pool.events.empty());
    step(50);
    ASSERT_EQ(sent(), 6u);
    // The announcement is an ARP reply that names the member's address as sender and is meant for
    // no single host.
    EXPECT_EQ(last().arp_op, ARP_reply);
    EXPECT_EQ(last().spa, addr);
    EXPECT_EQ(last().tha, all_ff);
    EXPECT_EQ(last().tpa, bcast_ip);
    ASSERT_EQ(pool.events.size(), 1u);
    const pool_event& ready = pool.events[0];
    EXPECT_TRUE(ready.ready);
    EXPECT_EQ(ready.client_id, id);
    EXPECT_EQ(ready.info.addr, addr);
    EXPECT_EQ(ready.info.mask, 0xFFFFFF00u);
    EXPECT_EQ(ready.info.router, 0x0a4d00feu); // the first of option 3
    EXPECT_EQ(ready.info.dns, (std::vector<uint32_t>{0x0a4d0035, 0x0a4d0036}));
    EXPECT_EQ(ready.info.domain, "home");
    EXPECT_EQ(ready.info.nbt_node, 8);
    EXPECT_EQ(ready.info.nbt_servers, std::vector<uint32_t>{0x0a4d0002});
    EXPECT_FALSE(net.unreadable);

    // A held lease answers at once and sends nothing.
    client.renew(id, 0, other_mac, "other");
    EXPECT_EQ(sent(), 6u);
    ASSERT_EQ(pool.events.size(), 2u);
    EXPECT_EQ(pool.events[1].info.addr, addr);
    // The MAC given with the second renew does not replace the one the lease was made with.
    EXPECT_EQ(client.find(id)->mac, lease_member_mac);
}

TEST_F(dhcp_lease, without_a_server_discovers_four_times_then_reports_the_error)
{
    client.renew(id, 0, lease_member_mac, "");
    EXPECT_EQ(last().option_codes, (std::vector<uint8_t>{53, 61, 55})); // no empty host name
    // Waits of 4, 8, 16 and 32 s, each up to 1 s off, end by about 64 s, so 70 s covers all four
    // and the error.
    step(70000);
    ASSERT_EQ(sent(), 4u);
    for (size_t k = 1; k < 4; ++k) {
        int64_t gap = net.frames[k].at_ms - net.frames[k - 1].at_ms;
        int64_t want = 4000 << (k - 1);
        EXPECT_NEAR(gap, want, 1050) << k;
        EXPECT_EQ(net.frames[k].type, DISCOVER);
        // Repeats stay in one transaction, so an OFFER to an earlier DISCOVER still fits.
        EXPECT_EQ(net.frames[k].xid, net.frames[0].xid);
    }
    ASSERT_EQ(pool.events.size(), 1u);
    EXPECT_FALSE(pool.events[0].ready);
    EXPECT_EQ(client.size(), 0u);

    // A later renew starts afresh.
    client.renew(id, 0, lease_member_mac, "");
    EXPECT_EQ(sent(), 5u);
    EXPECT_NE(last().xid, net.frames[0].xid);
}

TEST_F(dhcp_lease, without_an_ack_gives_up_after_the_settings_of_the_moment)
{
    client.renew(id, 0, lease_member_mac, "laptop");
    // Read at each use: the exchange under way takes the new values.
    cfg.dhcp_retran_min = 2000;
    cfg.dhcp_retran_max = 4000;
    deliver(client, server_reply(last(), OFFER, addr).frame());
    int64_t offered = clock;
    // The REQUEST waits about 2 s, its repeat about 4 s, then the client gives up; even with 1 s
    // added to each wait this ends at about 8 s.
    step(10000);
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(last().type, REQUEST);
    EXPECT_NEAR(last().at_ms - offered, 2000, 1050);
    ASSERT_EQ(pool.events.size(), 1u);
    EXPECT_FALSE(pool.events[0].ready);
    EXPECT_EQ(client.size(), 0u);
}

TEST_F(dhcp_lease, renews_at_t1_through_the_relay_rebinds_at_t2_and_starts_over_when_the_lease_ends)
{
    int64_t base = sec();
    bind_lease([](dhcp_reply r) {
        // A relay address in the ACK: unicast frames go to it as next hop while their IPv4
        // destination stays the server.
        r.giaddr = 0x0a4d00fe;
        return r.opt32(51, 1000).opt32(58, 500).opt32(59, 700);
    });
    // Index of the first frame after binding; plan[k] is compared with frame bound_at + k.
    size_t bound_at = sent();
    uint32_t bound_xid = net.frames[1].xid;

    struct expect {
        int64_t at;     // seconds after the first DISCOVER
        uint8_t type;
        bool unicast;
    };
    // 200 s before T2 the next REQUEST waits half of them; 100 s before, it
    // waits for T2. Rebinding halves the rest of the lease the same way.
    const expect plan[] = {{500, REQUEST, true},  {600, REQUEST, true},  {700, REQUEST, false},
                           {850, REQUEST, false}, {925, REQUEST, false}, {1000, DISCOVER, false}};
    // Binding took 3 s, so this runs to 1000.5 s after the DISCOVER. With T2 at 700 s, 300 s of
    // lease remain: the next REQUEST comes after 150 s, the one after that 75 s later, and the
    // last 75 s are waited out.
    step((1000 - (sec() - base)) * 1000 + 500);
    ASSERT_EQ(sent() - bound_at, std::size(plan));
    for (size_t k = 0; k < std::size(plan); ++k) {
        const sent_frame& f = net.frames[bound_at + k];
        SCOPED_TRACE(k);
        EXPECT_EQ(f.at_ms / 1000 - base, plan[k].at);
        EXPECT_EQ(f.type, plan[k].type);
        EXPECT_NE(f.xid, bound_xid);
        if (plan[k].type == DISCOVER) {
            EXPECT_EQ(f.opt32(50), addr); // asks for the address it had
            EXPECT_EQ(f.ciaddr, 0u);
            continue;
        }
        // No option 50 or 54 here: the address in use travels in ciaddr.
        EXPECT_EQ(f.option_codes, (std::vector<uint8_t>{53, 61, 12, 55}));
        EXPECT_EQ(f.ciaddr, addr);
        EXPECT_EQ(f.ip_src, addr);
        EXPECT_EQ(f.ip_dst, plan[k].unicast ? server_ip : bcast_ip);
        EXPECT_EQ(f.next_hop, plan[k].unicast ? 0x0a4d00feu : bcast_ip);
        EXPECT_EQ(f.dst, plan[k].unicast ? no_mac : all_ff);
    }
    EXPECT_EQ(state(), DHCP_selecting);
    EXPECT_EQ(pool.events.size(), 1u); // the end of the lease tells the engine nothing
}

TEST_F(dhcp_lease, an_ack_while_renewing_extends_the_lease_from_the_latest_request)
{
    int64_t base = sec();
    bind_lease();
    step((1800 - (sec() - base)) * 1000);
    ASSERT_EQ(state(), DHCP_renewing);
    const sent_frame renewing = last();
    EXPECT_EQ(renewing.at_ms / 1000 - base, 1800); // half of 3600 s without option 58
    EXPECT_EQ(client.find(id)->t2, base + 3150);   // 7/8 without option 59
    // The ACK comes 10 s after the REQUEST; counting from it would give T1 at base + 3610 instead
    // of the base + 3600 expected below.
    step(10000);
    deliver(client, server_reply(renewing, ACK, addr).frame());
    EXPECT_EQ(state(), DHCP_bound);
    ASSERT_EQ(pool.events.size(), 2u);
    EXPECT_TRUE(pool.events[1].ready);
    // Measured from the REQUEST, not from the ACK.
    EXPECT_EQ(client.find(id)->t1, base + 1800 + 1800);
    EXPECT_EQ(client.find(id)->lease, base + 1800 + 3600);
}

TEST_F(dhcp_lease, reboot_asks_once_for_the_address_then_falls_back_to_discover)
{
    const uint32_t wanted = 0x0a4d0082;
    client.renew(id, wanted, lease_member_mac, "laptop");
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(state(), DHCP_rebooting);
    EXPECT_EQ(last().type, REQUEST);
    EXPECT_EQ(last().dst, all_ff);
    EXPECT_EQ(last().ciaddr, 0u);
    // No option 54, as no server has been chosen in this exchange.
    EXPECT_EQ(last().option_codes, (std::vector<uint8_t>{53, 61, 50, 12, 55}));
    EXPECT_EQ(last().opt32(50), wanted);
    // The first wait is 3 to 5 s, so it is over within 5.05 s, while a DISCOVER sent at 3 s at the
    // earliest is not repeated before 6 s.
    step(5050);
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(last().type, DISCOVER);
    EXPECT_EQ(last().opt32(50), wanted);
    EXPECT_EQ(state(), DHCP_selecting);
}

TEST_F(dhcp_lease, a_rebooting_lease_that_is_acked_probes_and_binds)
{
    client.renew(id, addr, lease_member_mac, "laptop");
    deliver(client, server_reply(last(), ACK, addr).frame());
    // An ACK in 'rebooting' leads straight to the probes with no OFFER before it.
    EXPECT_EQ(last().arp_op, ARP_request);
    step(3000);
    EXPECT_EQ(state(), DHCP_bound);
    ASSERT_EQ(pool.events.size(), 1u);
    EXPECT_EQ(pool.events[0].info.addr, addr);
}

// Replies that do not fit the exchange are dropped and leave it as it was:
// the right reply still works afterwards.
TEST_F(dhcp_lease, replies_that_do_not_fit_are_dropped)
{
    struct row {
        const char* what;
        bool requesting; // else selecting
        std::function<std::vector<uint8_t>(const sent_frame&)> make;
    };
    // Makes a reply that is right but for one option, so that a drop can only be due to its
    // absence.
    auto without = [](uint8_t type, uint8_t code) {
        return [type, code](const sent_frame& f) {
            dhcp_reply r = server_reply(f, type, addr);
            std::erase_if(r.options, [code](auto& o) { return o.first == code; });
            return r.frame();
        };
    };
    const row rows[] = {
        {"bad magic cookie", false,
         [](const sent_frame& f) {
             auto b = server_reply(f, OFFER, addr).frame();
             // 14 Ethernet, 20 IPv4, 8 UDP and 236 fixed DHCP bytes: offset 278 is the first byte
             // of the cookie.
             b[14 + 20 + 8 + 236] ^= 1;
             return b;
         }},
        {"a request, not a reply", false,
         [](const sent_frame& f) {
             auto b = server_reply(f, OFFER, addr).frame();
             // Offset 42 is the op field, where 1 is a request and 2 a reply.
             b[14 + 20 + 8] = 1;
             return b;
         }},
        {"unknown transaction", false,
         [](const sent_frame& f) {
             dhcp_reply r = server_reply(f, OFFER, addr);
             ++r.xid;
             return r.frame();
         }},
        {"another member's MAC", false,
         [](const sent_frame& f) {
             dhcp_reply r = server_reply(f, OFFER, addr);
             r.chaddr = other_mac;
             return r.frame();
         }},
        {"OFFER without a server id", false, without(OFFER, 54)},
        {"OFFER without a lease time", false, without(OFFER, 51)},
        {"OFFER without a mask", false, without(OFFER, 1)},
        {"an ACK while selecting", false, [](const sent_frame& f) { return server_reply(f, ACK, addr).frame(); }},
        {"ACK without a server id", true, without(ACK, 54)},
        {"ACK without a lease time", true, without(ACK, 51)},
        {"ACK without a mask", true, without(ACK, 1)},
        {"NAK without a server id", true, without(NAK, 54)},
        {"ACK from the wrong port", true,
         [](const sent_frame& f) {
             auto b = server_reply(f, ACK, addr).frame();
             // Offset 34 is the UDP source port, which is 67 in a server's reply.
             wire_put16(b.data() + 14 + 20, 1067);
             return b;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.release(id);
        // Cleared after the release, which may itself send a frame for the row before.
        net.frames.clear();
        client.renew(id, 0, lease_member_mac, "laptop");
        if (r.requesting)
            deliver(client, server_reply(last(), OFFER, addr).frame());
        // The right reply further down answers this same frame, so it is copied before anything
        // more is sent.
        const sent_frame req = last();
        size_t before = sent();
        uint32_t st = state();
        log_capture quiet;
        deliver(client, r.make(req));
        EXPECT_EQ(sent(), before);
        EXPECT_EQ(state(), st);
        EXPECT_EQ(client.find(id)->addr, r.requesting ? addr : 0u);
        EXPECT_EQ(client.find(id)->probes, 0u);
        deliver(client, server_reply(req, r.requesting ? ACK : OFFER, addr).frame());
        // An OFFER brings the REQUEST, an ACK the first probe: one frame in either case.
        EXPECT_EQ(sent(), before + 1);
    }
    EXPECT_TRUE(pool.events.empty());
}

// Only a reply to our probe, from the address and to the member's MAC,
// says that someone else has the address.
TEST_F(dhcp_lease, an_arp_reply_to_the_probe_declines_the_address)
{
    struct row {
        const char* what;
        uint16_t op;
        mac6 tha;
        uint32_t spa, tpa;
        bool conflict;
    };
    const row rows[] = {
        {"answer to the probe", ARP_reply, lease_member_mac, addr, 0, true},
        {"target address not 0.0.0.0", ARP_reply, lease_member_mac, addr, 0x0a4d0009, false},
        {"another target MAC", ARP_reply, other_mac, addr, 0, false},
        {"another sender address", ARP_reply, lease_member_mac, addr + 1, 0, false},
        {"someone else's probe", ARP_request, no_mac, 0, addr, false},
    };
    cfg.dhcp_decline = 2000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.release(id);
        net.frames.clear();
        pool.events.clear();
        // Leaves three frames: DISCOVER, REQUEST and the first probe. A DECLINE is therefore the
        // fourth.
        ack_lease();
        uint32_t xid = net.frames[1].xid;
        log_capture logs;
        deliver(client, arp_frame(r.op, other_mac, r.spa, r.tha, r.tpa));
        if (!r.conflict) {
            // A frame that is no conflict must not disturb the probing, which ends in a lease as
            // usual.
            step(3000);
            EXPECT_EQ(state(), DHCP_bound);
            EXPECT_EQ(pool.events.size(), 1u);
            continue;
        }
        EXPECT_TRUE(logs.contains("ip conflict, local is 10.77.0.120!"));
        ASSERT_EQ(sent(), 4u);
        const sent_frame decline = last();
        EXPECT_EQ(decline.type, DECLINE);
        EXPECT_EQ(decline.dst, all_ff);
        EXPECT_EQ(decline.ip_src, 0u);
        EXPECT_EQ(decline.ciaddr, 0u);
        EXPECT_EQ(decline.option_codes, (std::vector<uint8_t>{53, 61, 50, 54}));
        EXPECT_EQ(decline.opt32(50), addr);
        EXPECT_EQ(decline.opt32(54), server_ip);
        EXPECT_NE(decline.xid, xid);
        EXPECT_EQ(state(), DHCP_init);
        // The DECLINE's own transaction is not the lease's.
        dhcp_reply late = server_reply(decline, ACK, addr);
        deliver(client, late.frame());
        EXPECT_EQ(sent(), 4u);
        // The new DISCOVER waits for dhcp_decline, 2000 ms: nothing at 1950, sent by 2050.
        step(1950);
        EXPECT_EQ(sent(), 4u);
        step(100);
        EXPECT_EQ(last().type, DISCOVER);
        EXPECT_TRUE(pool.events.empty());
    }
}

TEST_F(dhcp_lease, an_ack_that_does_not_fit_the_lease_is_declined)
{
    struct row {
        const char* what;
        bool renewing;
        std::function<dhcp_reply(dhcp_reply)> change;
    };
    const row rows[] = {
        {"another address", false, [](dhcp_reply r) { r.yiaddr = addr + 1; return r; }},
        {"a lease of 0 s", false, [](dhcp_reply r) { return r.opt32(51, 0); }},
        {"another address while renewing", true, [](dhcp_reply r) { r.yiaddr = addr + 1; return r; }},
        {"another mask while renewing", true, [](dhcp_reply r) { return r.opt32(1, 0xFFFF0000); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.release(id);
        net.frames.clear();
        pool.events.clear();
        client.renew(id, 0, lease_member_mac, "laptop");
        deliver(client, server_reply(last(), OFFER, addr).frame());
        if (r.renewing) {
            deliver(client, server_reply(last(), ACK, addr).frame());
            step(3000);
            // T1 is 1800 s after the REQUEST, so this passes it by 3 s; the renewing REQUEST is
            // then last(), and its repeat is not due until half the time to T2 has gone, 675 s
            // after T1.
            step(1800 * 1000);
            ASSERT_EQ(state(), DHCP_renewing);
        }
        size_t before = sent();
        log_capture quiet;
        // In both kinds of row last() is a REQUEST. A changed option 51 or 1 is added after the
        // usual one and has to win over it.
        deliver(client, r.change(server_reply(last(), ACK, addr)).frame());
        ASSERT_EQ(sent(), before + 1);
        EXPECT_EQ(last().type, DECLINE);
        EXPECT_EQ(state(), DHCP_init);
        // Checks the wait on the timer itself rather than step through it.
        EXPECT_EQ(client.find(id)->tm.interval, cfg.dhcp_decline);
    }
}

TEST_F(dhcp_lease, a_nak_restarts_after_the_nak_wait_or_at_the_next_renew)
{
    struct row {
        const char* what;
        uint32_t requested;
        bool renewing;
    };
    const row rows[] = {
        {"requesting", 0, false},
        {"rebooting a stale address", 0x0a4e0005, false},
        {"renewing", 0, true},
    };
    cfg.dhcp_nak = 700;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.release(id);
        net.frames.clear();
        client.renew(id, r.requested, lease_member_mac, "laptop");
        // With an address to ask for, renew sends a REQUEST at once and the NAK answers that.
        if (!r.requested)
            deliver(client, server_reply(last(), OFFER, addr).frame());
        if (r.renewing) {
            deliver(client, server_reply(last(), ACK, addr).frame());
            step(3000 + 1800 * 1000);
            ASSERT_EQ(state(), DHCP_renewing);
        }
        size_t before = sent();
        deliver(client, server_reply(last(), NAK, 0).frame());
        EXPECT_EQ(sent(), before);
        EXPECT_EQ(state(), DHCP_init);
        // dhcp_nak is 700 ms: still quiet at 650, a DISCOVER by 750.
        step(650);
        EXPECT_EQ(sent(), before);
        step(100);
        ASSERT_EQ(sent(), before + 1);
        EXPECT_EQ(last().type, DISCOVER);
    }
    // A renew in 'init' does not wait.
    deliver(client, server_reply(last(), OFFER, addr).frame());
    deliver(client, server_reply(last(), NAK, 0).frame());
    size_t before = sent();
    client.renew(id, 0, lease_member_mac, "laptop");
    ASSERT_EQ(sent(), before + 1);
    EXPECT_EQ(last().type, DISCOVER);
}

TEST_F(dhcp_lease, an_infinite_lease_is_never_renewed)
{
    bind_lease([](dhcp_reply r) { return r.opt32(51, dhcp_infinite); });
    size_t before = sent();
    // With no T1 to wait for, the timer is still set to an hour at most; the loop below lets it
    // run out and checks that nothing is sent.
    EXPECT_LE(client.find(id)->tm.interval, 3600u * 1000);
    for (int h = 0; h < 5; ++h) {
        step(3600 * 1000);
        ASSERT_EQ(state(), DHCP_bound);
    }
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(pool.events.size(), 1u);
}

TEST_F(dhcp_lease, options_of_a_wrong_length_count_as_absent)
{
    int64_t base = sec();
    bind_lease([](dhcp_reply r) {
        // The usual options must go first, or a valid option 3 would stand beside the short one.
        r.options.clear();
        return r.opt32(54, server_ip)
            .opt32(51, 3600)
            .opt32(1, 0xFFFFFF00)
            .opt(3, {10, 77, 0})
            .opt(46, {})
            .opt(58, {0, 100});
    });
    // at() throws when binding failed, where operator[] would read past the end.
    const ip_info& info = pool.events.at(0).info;
    EXPECT_EQ(info.router, 0u);
    EXPECT_EQ(info.nbt_node, 0);
    // The two-byte option 58 is ignored, so T1 is half of 3600 s.
    EXPECT_EQ(client.find(id)->t1, base + 1800);
}

TEST_F(dhcp_lease, release_sends_only_for_an_offered_address)
{
    log_capture logs;
    client.release(id);
    EXPECT_TRUE(logs.contains("vpn: dhcp, release [123456789] ??\n"));

    // Selecting: the server has not offered anything yet.
    client.renew(id, 0, lease_member_mac, "laptop");
    const sent_frame discover = last();
    client.release(id);
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(client.size(), 0u);
    // The late OFFER finds no lease with its transaction and must not bring a REQUEST.
    deliver(client, server_reply(discover, OFFER, addr).frame());
    EXPECT_EQ(sent(), 1u);

    net.frames.clear();
    bind_lease([](dhcp_reply r) {
        r.giaddr = 0x0a4d00fe;
        return r;
    });
    client.release(id);
    ASSERT_EQ(last().type, RELEASE);
    EXPECT_TRUE(last().ip4);
    EXPECT_EQ(last().next_hop, 0x0a4d00feu);
    EXPECT_EQ(last().dst, no_mac);
    EXPECT_EQ(last().ip_src, addr);
    EXPECT_EQ(last().ip_dst, server_ip);
    EXPECT_EQ(last().ciaddr, addr);
    EXPECT_EQ(last().option_codes, (std::vector<uint8_t>{53, 61, 54}));
    EXPECT_EQ(client.size(), 0u);
    EXPECT_EQ(pool.events.size(), 1u); // no callback from release
    EXPECT_TRUE(logs.contains("vpn: dhcp, client released - [123456789]\n"));
}

TEST_F(dhcp_lease, long_texts_are_cut_for_their_options_and_escaped_in_the_log)
{
    std::string long_id = "id\x01" + std::string(300, 'c');
    std::string host = std::string(300, 'h') + "\n";
    log_capture logs;
    client.renew(long_id, 0, lease_member_mac, host);
    ASSERT_EQ(sent(), 1u);
    // An option's length is one byte, so the 303 bytes of id are cut to 255.
    EXPECT_EQ(last().opt_text(61), long_id.substr(0, 255));
    EXPECT_EQ(last().opt_text(12), host.substr(0, 255));
    EXPECT_TRUE(logs.contains("- [id\\x01ccc")) << logs.text();
    // The host name's newline is its 301st byte: gone from the option, but the log shows the text
    // to its end and so must escape it.
    EXPECT_TRUE(logs.contains("hhh\\x0a at ")) << logs.text();
    EXPECT_FALSE(net.unreadable);
}

// The member may leave while the engine hears about it.
TEST_F(dhcp_lease, a_lease_may_be_released_from_inside_its_callbacks)
{
    // e refers into pool.events; release adds no event, so the reference holds.
    pool.then = [this](const pool_event& e) { client.release(e.client_id); };
    ack_lease();
    step(3000); // bound from the probe timer, then released
    ASSERT_EQ(pool.events.size(), 1u);
    EXPECT_EQ(client.size(), 0u);
    // The lease was already bound when its callback ran, so the server has to be told.
    EXPECT_EQ(last().type, RELEASE);

    cfg.dhcp_retran_max = 0; // gives up at the first timer
    client.renew(id, 0, lease_member_mac, "laptop");
    step(2100);
    ASSERT_EQ(pool.events.size(), 2u);
    EXPECT_FALSE(pool.events[1].ready);
    EXPECT_EQ(client.size(), 0u);
}

} // namespace
