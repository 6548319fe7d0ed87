// The product adapter's device on a real TAP link in a namespace of the
// test's own: opening by connection name, frames both ways, the read pass,
// MAC and carrier, and the link going away under an open adapter.

#include "tapdev2/tap_win32.h"

#include <cstring>

#include "netdev/dhcp_table.h"
#include "netdev/netdev_reg.h"
#include "platform/registry.h"
#include "support/log_capture.h"
#include "tap_ns.h"

namespace {

using tap_win32_ns = tap_ns;

const uint8_t peer_mac[6] = {0x02, 0x54, 0x4e, 0, 0, 1};

} // namespace

TEST_F(tap_win32_ns, frames_flow_both_ways_in_passes)
{
    add_quiet_tap();
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        packet_socket pk("tnl0");
        ASSERT_TRUE(pk.ok());

        // One frame more than a pass waits before the loop turns: the first
        // turn reads one pass, the next the last frame.
        const uint8_t n = tap_frame_io::frames_per_pass + 1;
        for (uint8_t i = 0; i < n; ++i)
            ASSERT_TRUE(pk.send(test_frame(60, i, peer_mac)));
        loop.run_once(1000);
        EXPECT_EQ(rec.frames.size(), size_t(n - 1));
        loop.run_once(1000);
        ASSERT_EQ(rec.frames.size(), size_t(n));
        for (uint8_t i = 0; i < n; ++i)
            EXPECT_EQ(rec.frames[i], test_frame(60, i, peer_mac)) << int(i);

        // A frame handed to write reaches the link at once.
        std::string out = test_frame(1400, 0x5A, peer_mac);
        tap.write(reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size()));
        EXPECT_EQ(pk.receive(), out);
        EXPECT_EQ(tap.write_drops(), 0u);

        // A frame longer than the read buffer arrives cut to 8192 bytes.
        ASSERT_EQ(ns.run({"ip", "link", "set", "tnl0", "mtu", "9000"}), 0);
        ASSERT_TRUE(pk.send(test_frame(9000, 7, peer_mac)));
        ASSERT_TRUE(turn_until(loop, [&] { return rec.frames.size() == size_t(n) + 1; }));
        EXPECT_EQ(rec.frames.back(), test_frame(9000, 7, peer_mac).substr(0, 8192));
        EXPECT_EQ(rec.closes, 0);
    });
}

TEST_F(tap_win32_ns, closing_inside_on_frame_stops_the_pass)
{
    add_quiet_tap();
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        rec.on_frame_hook = [&] { tap.close(); };
        packet_socket pk("tnl0");
        for (uint8_t i = 0; i < 3; ++i)
            ASSERT_TRUE(pk.send(test_frame(60, i, peer_mac)));
        loop.run_once(1000);
        EXPECT_EQ(rec.frames.size(), 1u);
        EXPECT_FALSE(tap.is_open());
        // And it opens again on the same link.
        rec.on_frame_hook = nullptr;
        ASSERT_TRUE(tap.init(&rec));
        ASSERT_TRUE(pk.send(test_frame(60, 9, peer_mac)));
        ASSERT_TRUE(turn_until(loop, [&] { return rec.frames.size() == 2; }));
    });
}

TEST_F(tap_win32_ns, deleting_the_link_closes_the_adapter_once)
{
    add_quiet_tap();
    with_adapter([&](evl& loop, tap_win32& tap, tap_recorder& rec) {
        log_capture log;
        ASSERT_TRUE(ns.ip({"link", "del", "tnl0"}));
        ASSERT_TRUE(turn_until(loop, [&] { return rec.closes > 0; }));
        EXPECT_TRUE(log.contains("tap: do_read driver-requested close"));
        // The adapter stays open but dead: writes go nowhere, and nothing
        // more is reported until its user closes it.
        std::string f = test_frame(60, 1, peer_mac);
        tap.write(reinterpret_cast<const uint8_t*>(f.data()), uint32_t(f.size()));
        loop.run_once(0);
        loop.run_once(0);
        EXPECT_EQ(rec.closes, 1);
        tap.close();
        EXPECT_FALSE(tap.init(&rec));
    });
}

TEST_F(tap_win32_ns, mac_carrier_and_dhcp_controls)
{
    netdev_device d = add_quiet_tap();
    // Settings kept from before: the reset flag turns the answers off and
    // keeps the rest.
    netdev_dhcp old;
    old.enabled = true;
    old.server = 0x0A010001;
    old.address = 0x0A010203;
    old.mask = 0xFFFF0000;
    old.lease = 600;
    netdev_dhcp_set(d.guid, old);
    with_adapter([&](evl&, tap_win32& tap, tap_recorder&) {
        netdev_dhcp now;
        ASSERT_TRUE(netdev_dhcp_get(d.guid, now));
        EXPECT_FALSE(now.enabled);
        EXPECT_EQ(now.address, old.address);
        EXPECT_EQ(now.lease, old.lease);

        uint8_t mac[6] = {0x7A, 0x79, 0x19, 0, 0, 1}, got[6];
        uint8_t before[6];
        tap.get_mac(before);
        ASSERT_TRUE(tap.set_mac(mac));
        // get_mac keeps what init read.
        tap.get_mac(got);
        EXPECT_EQ(std::memcmp(got, before, 6), 0);
        tap.set_link_state(false);
        // An oversized DHCP control is refused and nothing is kept.
        std::string big(1581, '\1');
        tap.set_dhcp(true, 1, 2, 3, 4, reinterpret_cast<const uint8_t*>(big.data()), uint32_t(big.size()));
        ASSERT_TRUE(netdev_dhcp_get(d.guid, now));
        EXPECT_EQ(now.address, old.address);
        // Closing turns the DHCP answers off.
        tap.close();
        ASSERT_TRUE(netdev_dhcp_get(d.guid, now));
        EXPECT_FALSE(now.enabled);
        EXPECT_EQ(now.address, 0u);

        // Closed, a new MAC becomes the address the adapter takes at its
        // next start.
        ASSERT_TRUE(tap.set_mac(mac));
    }, true);
    std::string link = ip({"link", "show", "dev", "tnl0"});
    EXPECT_NE(link.find("7a:79:19:00:00:01"), std::string::npos) << link;
    EXPECT_NE(link.find("NO-CARRIER"), std::string::npos) << link;
    uint32_t type = 0;
    std::string value;
    ASSERT_TRUE(reg_get_value(reg_root::local_machine, netdev_driver_key(d.guid), "NetworkAddress", type, value));
    EXPECT_EQ(value, "7A7919000001");
}

TEST_F(tap_win32_ns, init_fails_without_the_adapter_or_its_link)
{
    netdev_device d = add_quiet_tap();
    in([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        tap_recorder rec;
        log_capture log;
        tap_win32 nosuch("No Such Adapter", false, loop);
        EXPECT_FALSE(nosuch.init(&rec));
        EXPECT_TRUE(log.contains("tap: netdev_guid_by_desc() failed"));
        // Open twice: the second only takes the new callback.
        tap_win32 tap("Tarnell", false, loop);
        ASSERT_TRUE(tap.init(&rec));
        tap_recorder other;
        EXPECT_TRUE(tap.init(&other));
        EXPECT_TRUE(log.contains("tap: re-attaching to a different callback [Tarnell]"));
        // The MTU was repaired on the way.
        tap.close();
        // A write while closed is dropped without a word.
        log.clear();
        std::string f = test_frame(60, 1, peer_mac);
        tap.write(reinterpret_cast<const uint8_t*>(f.data()), uint32_t(f.size()));
        EXPECT_EQ(log.text(), "");
    });
    EXPECT_NE(ip({"link", "show", "dev", "tnl0"}).find("mtu 1404"), std::string::npos);
}

TEST_F(tap_win32_ns, release_forgets_neighbours_and_dhcp_once_per_configuration)
{
    netdev_device d = add_quiet_tap();
    ASSERT_TRUE(ns.ip({"neigh", "add", "10.1.0.9", "lladdr", "02:54:4e:00:00:09", "dev", "tnl0", "nud", "reachable"}));
    with_adapter([&](evl&, tap_win32& tap, tap_recorder&) {
        tap.set_dhcp(true, 0x0A010001, 0x0A010203, 0xFFFF0000, 600, nullptr, 0);
        log_capture log;
        tap.release();
        tap.release();
        size_t controls = 0;
        for (auto& w : log.writes())
            controls += w.find("tap: setDhcp(") != std::string::npos;
        EXPECT_EQ(controls, 1u);
        netdev_dhcp now;
        ASSERT_TRUE(netdev_dhcp_get(d.guid, now));
        EXPECT_FALSE(now.enabled);
        EXPECT_EQ(now.address, 0u);
    });
    EXPECT_EQ(ip({"neigh", "show", "dev", "tnl0"}).find("10.1.0.9"), std::string::npos) << ip({"neigh", "show"});
}
