// The adapter listing and the single-adapter queries, on the links of a
// namespace of the test's own: product TAPs, a veth pair and a bridge.

#include "netdev/netdev_list.h"

#include <sys/socket.h>

#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/dhcp_table.h"
#include "netdev/netdev_reg.h"
#include "netdev_ns.h"
#include "platform/registry.h"
#include "support/log_capture.h"

namespace {

// Builds five links that differ in what the listing has to tell apart: a TAP with an alias and one
// without, both left down, and a veth pair and a bridge that are up, with ve1 a member of the
// bridge. The expected tables below depend on this set, so a link added here changes the counts
// and the next free TAP name as well.
class netdev_listing : public netdev_ns {
protected:
    void SetUp() override
    {
        netdev_ns::SetUp();
        if (IsSkipped())
            return;
        tnl0 = add_tap("tnl0", "Tarnell 2");
        // Without an alias the connection name falls back to the kernel name, tnl1.
        tnl1 = add_tap("tnl1");
        ASSERT_TRUE(ns.ip({"link", "add", "ve0", "type", "veth", "peer", "name", "ve1"}));
        ASSERT_TRUE(ns.ip({"link", "add", "br0", "type", "bridge"}));
        ASSERT_TRUE(ns.ip({"link", "set", "ve1", "master", "br0"}));
        for (const char* l : {"ve0", "ve1", "br0"})
            ASSERT_TRUE(ns.ip({"link", "set", l, "up"}));
    }

    std::vector<netdev_rec> list() const
    {
        std::vector<netdev_rec> all;
        in([&] { EXPECT_TRUE(list_netdev_win32(all)); });
        return all;
    }
    // The pointer leads into the vector passed in, so it is good only as long as that vector lives
    // and is not changed. Null means that no adapter has this kernel name.
    static const netdev_rec* by_dev(const std::vector<netdev_rec>& all, const std::string& dev)
    {
        for (auto& r : all)
            if (r.device_id == dev)
                return &r;
        return nullptr;
    }
    // Takes a fresh listing for every call and gives 0, which is no valid interface index, when
    // the link is not listed. Some tests call it from inside `in`, so the namespace is then
    // entered a second time within the first.
    int index_of(const std::string& dev) const
    {
        auto all = list();
        auto* r = by_dev(all, dev);
        return r ? r->ifindex : 0;
    }

    netdev_device tnl0, tnl1;
};

} // namespace

TEST_F(netdev_listing, every_link_but_lo_is_one_adapter)
{
    auto all = list();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(by_dev(all, "lo"), nullptr);

    // For the product's TAPs the GUID, display name and component come from the device record. For
    // the other links the GUID is derived from the name, the kernel name serves as display name,
    // and the component is the link's kind. The second TAP's display name gets a number to keep
    // the two apart.
    const struct {
        const char* dev;
        std::string guid, display, conn, component;
        uint32_t kind;
        uint8_t enabled;
        std::string bridge;
    } rows[] = {
        {"tnl0", tnl0.guid, "Tarnell Network Interface", "Tarnell 2", "tarnell", NETDEV_kind_virtual, 0, ""},
        {"tnl1", tnl1.guid, "Tarnell Network Interface #2", "tnl1", "tarnell", NETDEV_kind_virtual, 0, ""},
        {"ve0", netdev_name_guid("ve0"), "ve0", "ve0", "veth", NETDEV_kind_virtual, 1, ""},
        {"ve1", netdev_name_guid("ve1"), "ve1", "ve1", "veth", NETDEV_kind_virtual, 1, "br0"},
        {"br0", netdev_name_guid("br0"), "br0", "br0", "bridge", NETDEV_kind_bridge, 1, ""},
    };
    for (auto& row : rows) {
        auto* r = by_dev(all, row.dev);
        ASSERT_NE(r, nullptr) << row.dev;
        EXPECT_EQ(r->guid, row.guid) << row.dev;
        EXPECT_TRUE(netdev_guid_valid(r->guid)) << r->guid;
        EXPECT_EQ(r->display_name, row.display) << row.dev;
        EXPECT_EQ(r->conn_name, row.conn) << row.dev;
        EXPECT_EQ(r->component_id, row.component) << row.dev;
        EXPECT_EQ(r->kind, row.kind) << row.dev;
        EXPECT_EQ(r->enabled, row.enabled) << row.dev;
        // The device status follows the enabled flag: DN_STARTED for a link that is up, 0 for one
        // that is down.
        EXPECT_EQ(r->dn_status, row.enabled ? DN_STARTED : 0u) << row.dev;
        EXPECT_EQ(r->hidden, 0) << row.dev;
        EXPECT_EQ(r->bridge, row.bridge) << row.dev;
        EXPECT_EQ(r->description, row.dev);
    }
    // A veth pair with both ends up has a carrier; a TAP nobody reads has not.
    EXPECT_EQ(by_dev(all, "ve0")->connected, 1);
    EXPECT_EQ(by_dev(all, "tnl0")->connected, 0);
    // Name GUIDs stay the same from listing to listing and differ by name.
    EXPECT_EQ(netdev_name_guid("ve0"), netdev_name_guid("ve0"));
    EXPECT_NE(netdev_name_guid("ve0"), netdev_name_guid("ve1"));

    // The next product TAP's name is one no link and no record holds.
    std::string next;
    // tnl0 and tnl1 are taken by links, so the first free name is tnl2.
    in([&] { next = netdev_next_tap_name(); });
    EXPECT_EQ(next, "tnl2");
    netdev_device gone;
    // Writes a record alone, with no link of that name. The record is enough to keep tnl2 from
    // being handed out, and the search moves on to tnl3.
    ASSERT_TRUE(netdev_device_new("tnl2", gone));
    in([&] { next = netdev_next_tap_name(); });
    EXPECT_EQ(next, "tnl3");
    EXPECT_EQ(gone.display_name, "Tarnell Network Interface #3");
}

TEST_F(netdev_listing, adapters_are_found_by_connection_display_name_and_guid)
{
    netdev_rec r;
    in([&] {
        // Finds the adapter by its connection name: "Tarnell 2" is the alias of tnl0, while its
        // display name is "Tarnell Network Interface".
        ASSERT_TRUE(netdev_guid_by_desc("Tarnell 2", r));
        EXPECT_EQ(r.guid, tnl0.guid);
        ASSERT_TRUE(netdev_by_display_name("Tarnell Network Interface #2", r));
        EXPECT_EQ(r.device_id, "tnl1");
        std::string name;
        // GUIDs compare without case, names exactly.
        std::string lower = tnl0.guid;
        for (char& c : lower)
            c = char(tolower(c));
        ASSERT_TRUE(netdev_conn_name(lower, name, false));
        EXPECT_EQ(name, "Tarnell 2");
        EXPECT_FALSE(netdev_conn_name("{00000000-0000-0000-0000-000000000000}", name, false));

        netdev_info info;
        // A marker that shows a failed lookup leaves the output as it was.
        info.name = "untouched";
        // Differs from the connection name of tnl0 only in the case of its first letter, which is
        // enough not to match. The loopback link is not found either, as it is no adapter in the
        // listing.
        EXPECT_FALSE(netdev_find("tarnell 2", info));
        EXPECT_FALSE(netdev_find("lo", info));
        EXPECT_EQ(info.name, "untouched");
        ASSERT_TRUE(netdev_find("ve1", info));
        EXPECT_EQ(info.description, "ve1");
        EXPECT_EQ(info.bridge, "br0");
        EXPECT_EQ(info.kind, NETDEV_kind_virtual);

        std::vector<netdev_info> infos;
        ASSERT_TRUE(netdev_list(infos));
        EXPECT_EQ(infos.size(), 5u);
    });
    // The bridge's connection name is what its members name.
    ASSERT_TRUE(ns.ip({"link", "set", "br0", "alias", "Home Bridge"}));
    // Once the bridge has an alias, ve1 reports that instead of the kernel name br0 it showed
    // before. The temporary list lives until the end of the statement, so the pointer into it is
    // still good.
    EXPECT_EQ(by_dev(list(), "ve1")->bridge, "Home Bridge");
}

// A device record that does not parse is left out: its link lists as an
// ordinary TAP, and lookups by the record's names find nothing.
TEST_F(netdev_listing, unreadable_device_records_are_ignored)
{
    const std::string key = netdev_driver_key(tnl1.guid);
    // Each row spoils one value in its own way: a GUID of bad form, a number where text is due, a
    // link name with a path in it, and a description without text.
    const struct {
        const char* name;
        uint32_t type;
        std::string data;
    } spoil[] = {
        {"NetCfgInstanceId", REG_sz, "{not-a-guid}"},
        {"IfName", REG_dword, std::string(4, '\0')},
        {"IfName", REG_sz, "../tnl1"},
        {"DriverDesc", REG_sz, ""},
    };
    for (auto& s : spoil) {
        // Writes the good record again first, so that a round has a single bad value and not the
        // damage of the round before.
        ASSERT_TRUE(netdev_device_write(tnl1));
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, key, s.name, s.type, s.data));
        // Capturing starts anew in each round, so the line about the unreadable record has to come
        // from this round's listing.
        log_capture log;
        auto all = list();
        auto* r = by_dev(all, "tnl1");
        ASSERT_NE(r, nullptr);
        // What remains is what the kernel tells about the link: its kind, tun, and a GUID derived
        // from its name in place of the recorded one.
        EXPECT_EQ(r->component_id, "tun") << s.name;
        EXPECT_EQ(r->guid, netdev_name_guid("tnl1")) << s.name;
        // The log names the record by the real GUID of tnl1, even in the round where the stored
        // GUID is the spoilt value.
        EXPECT_NE(log.text().find("tap: device record [" + tnl1.guid + "] unreadable"), std::string::npos)
            << log.text();
        netdev_rec found;
        in([&] { EXPECT_FALSE(netdev_by_display_name("Tarnell Network Interface #2", found)) << s.name; });
    }
    // The good record is untouched throughout.
    EXPECT_EQ(by_dev(list(), "tnl0")->component_id, "tarnell");
}

TEST_F(netdev_listing, ipv4_and_ipv6_state_of_an_adapter)
{
    // The finite lifetime is what makes ve0 read as on DHCP below; ve1 gets its address without
    // one and reads as static.
    ASSERT_TRUE(ns.ip({"addr", "add", "10.5.0.2/24", "dev", "ve0", "valid_lft", "600", "preferred_lft", "600"}));
    ASSERT_TRUE(ns.ip({"route", "add", "default", "via", "10.5.0.1", "dev", "ve0"}));
    // nodad skips duplicate address detection, so the address is usable at once and not tentative
    // while the test reads it.
    ASSERT_TRUE(ns.ip({"addr", "add", "fd00:5::2/64", "dev", "ve0", "nodad"}));
    ASSERT_TRUE(ns.ip({"-6", "route", "add", "default", "via", "fd00:5::1", "dev", "ve0"}));
    ASSERT_TRUE(ns.ip({"addr", "add", "10.6.0.2/16", "dev", "ve1"}));
    // A REG_dword is four bytes with the lowest first, here 1. The length is given because the
    // text would otherwise end at the first zero byte.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, netdev_tcpip_key(tnl0.guid), "EnableDHCP", REG_dword,
                              std::string("\1\0\0\0", 4)));
    int ve0 = index_of("ve0"), ve1 = index_of("ve1"), t0 = index_of("tnl0");

    in([&] {
        const struct {
            int index;
            uint8_t dhcp;
            uint32_t address, mask;
            uint8_t ip6gw;
        } rows[] = {
            {ve0, 1, 0x0A050002, 0xFFFFFF00, 1},
            {ve1, 0, 0x0A060002, 0xFFFF0000, 0},
            // The product adapter's DHCP record counts; no address leaves
            // the outputs as they were.
            {t0, 1, 0x01010101, 0x02020202, 0},
        };
        for (auto& row : rows) {
            // 9 is neither of the two flag values, so a flag the call does not set fails its
            // check. The address and mask start with the values that the row for tnl0 expects to
            // find unchanged.
            uint8_t dhcp = 9, ip6gw = 9;
            uint32_t address = 0x01010101, mask = 0x02020202;
            ASSERT_TRUE(GetAdapterInformation(uint32_t(row.index), dhcp, address, mask, ip6gw));
            EXPECT_EQ(dhcp, row.dhcp) << row.index;
            EXPECT_EQ(address, row.address) << row.index;
            EXPECT_EQ(mask, row.mask) << row.index;
            EXPECT_EQ(ip6gw, row.ip6gw) << row.index;
        }
        uint8_t dhcp = 0, ip6gw = 0;
        uint32_t a = 0, m = 0;
        EXPECT_FALSE(GetAdapterInformation(9999, dhcp, a, m, ip6gw));

        std::vector<ip4_adapter> v4;
        ASSERT_TRUE(list_ip4_adapters(v4));
        // The checks sit inside a search for ve0 and would pass unnoticed if it were not listed;
        // seen makes that a failure.
        bool seen = false;
        for (auto& e : v4)
            if (e.name == "ve0") {
                seen = true;
                EXPECT_EQ(e.description, "ve0");
                EXPECT_EQ(e.address, 0x0A050002u);
                EXPECT_EQ(e.gateway, 0x0A050001u);
            }
        EXPECT_TRUE(seen);

        std::vector<std::string> addrs, prefixes;
        std::string guid = netdev_name_guid("ve0");
        ASSERT_TRUE(GetAdapterIP6Adresses(guid, addrs, prefixes));
        // Addresses come back as raw bytes in network order: 16 for fd00:5::2. A prefix has 17,
        // the network followed by its length, and 0x40 is 64. The explicit lengths keep the zero
        // bytes.
        const std::string want_addr("\xfd\0\0\5\0\0\0\0\0\0\0\0\0\0\0\2", 16);
        const std::string want_prefix("\xfd\0\0\5\0\0\0\0\0\0\0\0\0\0\0\0\x40", 17);
        // Searched for and not compared as a whole list, since a link that is up can also have a
        // link-local address.
        EXPECT_NE(std::find(addrs.begin(), addrs.end(), want_addr), addrs.end());
        EXPECT_NE(std::find(prefixes.begin(), prefixes.end(), want_prefix), prefixes.end());
        addrs.clear();
        // An adapter that does not exist gives success with nothing listed, not an error. Clearing
        // addrs first keeps the addresses of ve0 out of the check.
        ASSERT_TRUE(GetAdapterIP6Adresses("{00000000-0000-0000-0000-000000000000}", addrs, prefixes));
        EXPECT_TRUE(addrs.empty());

        uint32_t index = 0;
        std::string lower = guid;
        for (char& c : lower)
            c = char(tolower(c));
        ASSERT_TRUE(GetAdapterIndexByGuid(lower, index));
        EXPECT_EQ(index, uint32_t(ve0));
        // Longer than any interface name: never a match.
        EXPECT_FALSE(GetAdapterIndexByGuid(std::string(80, 'A') + guid, index));
    });
}

// Release and renew work from the DHCP table: renew applies its address
// with the lease as lifetime and the recorded gateway; release removes it.
TEST_F(netdev_listing, release_and_renew_apply_the_kept_dhcp_settings)
{
    // The kernel takes a route through a gateway only on a link that is up, so without this the
    // renewed default route could not be made.
    ASSERT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    int t0 = index_of("tnl0");
    std::string key = netdev_tcpip_key(tnl0.guid);
    // A REG_multi_sz ends each string with a zero and the list with one more: 8 characters and 2
    // zeros make the 10.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, key, "DefaultGateway", REG_multi_sz,
                              std::string("10.6.0.1\0\0", 10)));
    netdev_dhcp d;
    d.enabled = true;
    d.address = 0x0A060005;
    d.mask = 0xFFFFFF00;
    d.lease = 300;
    netdev_dhcp_set(tnl0.guid, d);
    in([&] {
        // The flag chooses the direction: false renews and true releases. 0 is success, and an
        // index without a link gives 0xFFFFFFFF.
        EXPECT_EQ(ip_release_renew(uint32_t(t0), false), 0u);
        EXPECT_EQ(ip_release_renew(9999, false), 0xFFFFFFFFu);
        // Nothing kept for this one.
        EXPECT_NE(ip_release_renew(uint32_t(index_of("tnl1")), false), 0u);
    });
    std::string shown = ip({"-4", "addr", "show", "dev", "tnl0"});
    EXPECT_NE(shown.find("inet 10.6.0.5/24"), std::string::npos) << shown;
    EXPECT_NE(shown.find("valid_lft 300sec"), std::string::npos) << shown;
    EXPECT_NE(ip({"-4", "route", "show", "default"}).find("default via 10.6.0.1 dev tnl0"), std::string::npos);

    in([&] { EXPECT_EQ(ip_release_renew(uint32_t(t0), true), 0u); });
    EXPECT_EQ(ip({"-4", "addr", "show", "dev", "tnl0"}).find("inet "), std::string::npos);
    netdev_dhcp_forget(tnl0.guid);
}

TEST_F(netdev_listing, arp_flush_empties_the_links_neighbour_table)
{
    // The state is given because `ip neigh add` makes a permanent entry by default, while
    // reachable is the state of a learned neighbour.
    ASSERT_TRUE(ns.ip({"neigh", "add", "10.5.0.9", "lladdr", "02:00:00:00:00:09", "dev", "ve0", "nud", "reachable"}));
    in([&] { EXPECT_TRUE(flush_arp_table(uint32_t(index_of("ve0")))); });
    EXPECT_EQ(ip({"neigh", "show", "dev", "ve0"}).find("10.5.0.9"), std::string::npos);
}
