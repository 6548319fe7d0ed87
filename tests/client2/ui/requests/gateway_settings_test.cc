// The gateway settings dialog's rules without its windows: the pool page's
// twelve steps, what it loads and stores, the subnet dialog's check, and
// the sheet's last check of the record against what the engine accepts.

#include "client2/ui/requests/gateway_settings.h"

#include <gtest/gtest.h>

namespace {

// Builds the pool page's fields with the DHCP box cleared, since a checked box would skip the very
// checks under test. The DNS servers may be left out; the suffix keeps its default.
gw_pool_fields pool(std::string start, std::string end, std::string mask, std::string gw, std::string dns1 = "",
                    std::string dns2 = "")
{
    gw_pool_fields f;
    f.dhcp = false;
    f.start = std::move(start);
    f.end = std::move(end);
    f.mask = std::move(mask);
    f.gateway = std::move(gw);
    f.dns1 = std::move(dns1);
    f.dns2 = std::move(dns2);
    return f;
}

// Builds an expected refusal in the type the checks return, where std::nullopt stands for a pass.
dlg_check fails_at(uint32_t control, uint32_t text) { return dlg_error{control, text}; }

TEST(gateway_pool, each_step_fails_at_its_field)
{
    const std::string m = "255.255.255.0";
    struct row {
        const char* what;
        gw_pool_fields f;
        dlg_check want;
    };
    const row cases[] = {
        {"valid, no DNS", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1"), std::nullopt},
        {"start equals end", pool("10.9.0.10", "10.9.0.10", m, "10.9.0.1"), std::nullopt},
        {"mask 0 puts every address in the subnet", pool("10.9.0.10", "11.0.0.1", "0.0.0.0", "12.0.0.1"),
         std::nullopt},
        {"trailing blank", pool("10.0.0.1 ", "10.9.0.50", m, "10.9.0.1"), fails_at(IDC_POOL_START, IDS_INVALID_ADDR)},
        {"three parts", pool("10.0.0", "10.9.0.50", m, "10.9.0.1"), fails_at(IDC_POOL_START, IDS_INVALID_ADDR)},
        {"256", pool("256.0.0.1", "10.9.0.50", m, "10.9.0.1"), fails_at(IDC_POOL_START, IDS_INVALID_ADDR)},
        {"empty end", pool("10.9.0.10", "", m, "10.9.0.1"), fails_at(IDC_POOL_END, IDS_INVALID_ADDR)},
        {"mask with a gap", pool("10.9.0.10", "10.9.0.50", "255.0.255.0", "10.9.0.1"),
         fails_at(IDC_MASK, IDS_INVALID_MASK)},
        {"end in another subnet", pool("10.9.0.10", "10.9.1.50", m, "10.9.0.1"),
         fails_at(IDC_POOL_END, IDS_DIFF_SUBNET)},
        {"start above end", pool("10.9.0.50", "10.9.0.10", m, "10.9.0.1"), fails_at(IDC_POOL_END, IDS_RANGE_ORDER)},
        {"gateway no address", pool("10.9.0.10", "10.9.0.50", m, "x"), fails_at(IDC_GATEWAY, IDS_INVALID_ADDR)},
        {"gateway outside", pool("10.9.0.10", "10.9.0.50", m, "10.8.0.1"), fails_at(IDC_GATEWAY, IDS_OUT_OF_SUBNET)},
        {"alternate without preferred", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "", "10.9.0.2"),
         fails_at(IDC_DNS1, IDS_DNS1_INSTEAD)},
        {"preferred no address", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "dns"),
         fails_at(IDC_DNS1, IDS_INVALID_ADDR)},
        {"preferred outside", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "8.8.8.8"),
         fails_at(IDC_DNS1, IDS_OUT_OF_SUBNET)},
        {"alternate no address", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "10.9.0.2", "10.9.0"),
         fails_at(IDC_DNS2, IDS_INVALID_ADDR)},
        {"alternate outside", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "10.9.0.2", "10.7.0.2"),
         fails_at(IDC_DNS2, IDS_OUT_OF_SUBNET)},
        {"same twice", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "10.9.0.2", "10.9.0.2"),
         fails_at(IDC_DNS2, IDS_SAME_ADDR)},
        {"two servers", pool("10.9.0.10", "10.9.0.50", m, "10.9.0.1", "10.9.0.2", "10.9.0.3"), std::nullopt},
    };
    for (const row& c : cases)
        EXPECT_EQ(gw_pool_check(c.f), c.want) << c.what;

    // With the DHCP box checked nothing else is looked at.
    gw_pool_fields dhcp = pool("x", "", "", "");
    // pool() leaves the box cleared, so it is checked by hand. Without this the start "x" would be
    // refused.
    dhcp.dhcp = true;
    EXPECT_EQ(gw_pool_check(dhcp), std::nullopt);
}

TEST(gateway_pool, loads_non_zero_values_and_stores_only_dhcp_while_it_is_checked)
{
    vpn_domain_cfg r;
    r.lan_dhcp = false;
    r.start_ip = 0x0A090010;
    r.netmask = 0xFFFFFF00;
    r.dns_suffix = "lan";
    r.dns_servers = {0x0A090001, 0x0A090002, 0x0A090003};
    gw_pool_fields f = gw_pool_fields_of(r);
    // End and gateway were not set above and load as empty fields rather than as 0.0.0.0. The page
    // has fields for two DNS servers, so the third does not show.
    EXPECT_EQ(f, (gw_pool_fields{false, "10.9.0.16", "", "255.255.255.0", "", "lan", "10.9.0.1", "10.9.0.2"}));

    // The box checked: only dhcp changes, the earlier pool stays.
    f.dhcp = true;
    vpn_domain_cfg stored = r;
    ASSERT_TRUE(gw_pool_store(f, stored));
    vpn_domain_cfg want = r;
    want.lan_dhcp = true;
    // Comparing whole records also proves that the third DNS server survives, although the fields
    // never held it.
    EXPECT_EQ(stored, want);

    // Cleared again: the checked values replace the pool, a failing page
    // stores nothing.
    gw_pool_fields s = pool("10.9.0.10", "10.9.0.50", "255.255.255.0", "10.9.0.1", "10.9.0.1");
    s.suffix = "office";
    ASSERT_TRUE(gw_pool_store(s, stored));
    EXPECT_FALSE(stored.lan_dhcp);
    EXPECT_EQ(stored.start_ip, 0x0A09000Au);
    EXPECT_EQ(stored.end_ip, 0x0A090032u);
    EXPECT_EQ(stored.def_gateway, 0x0A090001u);
    EXPECT_EQ(stored.dns_suffix, "office");
    // The list is rebuilt from the two fields, not merged: the three earlier servers give way to
    // the single one entered.
    EXPECT_EQ(stored.dns_servers, (std::vector<uint32_t>{0x0A090001}));
    const vpn_domain_cfg before = stored;
    s.end = "10.9.0.5";
    EXPECT_FALSE(gw_pool_store(s, stored));
    EXPECT_EQ(stored, before);
}

TEST(gateway_subnet, checks_address_mask_host_bits_and_overlap)
{
    const std::vector<gw_subnet> list = {{0x0A000000, 0xFF000000}, {0xAC100400, 0xFFFFFF00}};
    struct row {
        int index;
        const char* addr;
        const char* mask;
        dlg_check want;
    };
    const row cases[] = {
        {-1, "10.0.0", "255.0.0.0", fails_at(IDC_NET_ADDR, IDS_INVALID_NET_ADDR)},
        {-1, "192.168.1.0", "255.255.0.255", fails_at(IDC_MASK, IDS_INVALID_MASK)},
        {-1, "192.168.1.1", "255.255.255.0", fails_at(IDC_NET_ADDR, IDS_INVALID_NET_ADDR)},
        {-1, "10.1.0.0", "255.255.0.0", fails_at(IDC_NET_ADDR, IDS_SUBNET_OVERLAP)},
        {-1, "172.16.0.0", "255.255.0.0", fails_at(IDC_NET_ADDR, IDS_SUBNET_OVERLAP)},
        {-1, "192.168.1.0", "255.255.255.0", std::nullopt},
        // An edited subnet is not checked against its own old value.
        {1, "172.16.0.0", "255.255.0.0", std::nullopt},
        {0, "172.16.4.0", "255.255.255.128", fails_at(IDC_NET_ADDR, IDS_SUBNET_OVERLAP)},
    };
    for (const row& c : cases)
        EXPECT_EQ(gw_subnet_check(list, c.index, c.addr, c.mask), c.want) << c.addr << "/" << c.mask;

    std::vector<gw_subnet> l = list;
    // The return value is the index at which the subnet now stands. An index outside the list, -1
    // or 9, appends, giving 2 and then 3; index 0 replaces in place, so four entries remain.
    EXPECT_EQ(gw_subnet_store(l, -1, {0xC0A80100, 0xFFFFFF00}), 2);
    EXPECT_EQ(gw_subnet_store(l, 9, {0xC0A80200, 0xFFFFFF00}), 3);
    EXPECT_EQ(gw_subnet_store(l, 0, {0x0B000000, 0xFF000000}), 0);
    EXPECT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].first, 0x0B000000u);
}

// This check is stricter than the page's: a mask of 0 passes gw_pool_check but is refused here.
// Each case makes its edit on a fresh copy of a record that passes, so the edit alone causes the
// error.
TEST(gateway_record, what_the_engine_refuses_is_shown_at_its_field)
{
    vpn_domain_cfg ok;
    ok.lan_dhcp = false;
    ok.start_ip = 0x0A09000A;
    ok.end_ip = 0x0A090032;
    ok.netmask = 0xFFFFFF00;
    ok.def_gateway = 0x0A090001;
    ok.dns_servers = {0x0A090001};
    ok.subnets = {{0xAC100000, 0xFFFF0000}};
    EXPECT_EQ(gw_record_check(ok), std::nullopt);

    struct row {
        const char* what;
        void (*edit)(vpn_domain_cfg&);
        // The first number is 0 for the pool's fields and 1 for the subnet list. For a subnet the
        // last number is its index: 1 when appended after the existing entry, 0 when inserted
        // before it.
        gw_record_error want;
    };
    const row cases[] = {
        {"start 0", [](vpn_domain_cfg& r) { r.start_ip = 0; }, {0, IDC_POOL_START, IDS_INVALID_ADDR}},
        {"mask 0", [](vpn_domain_cfg& r) { r.netmask = 0; }, {0, IDC_MASK, IDS_INVALID_MASK}},
        {"gateway 0", [](vpn_domain_cfg& r) { r.def_gateway = 0; }, {0, IDC_GATEWAY, IDS_INVALID_ADDR}},
        {"suffix", [](vpn_domain_cfg& r) { r.dns_suffix = "my-lan"; }, {0, IDC_DNS_SUFFIX, IDS_INVALID_ADDR}},
        {"second DNS 0",
         [](vpn_domain_cfg& r) {
             r.start_ip = 0x0009000A, r.end_ip = 0x00090032, r.def_gateway = 0x00090001, r.netmask = 0xFF000000;
             r.dns_servers = {0x00090001, 0};
         },
         {0, IDC_DNS2, IDS_INVALID_ADDR}},
        {"remote address 0", [](vpn_domain_cfg& r) { r.subnets.push_back({0, 0}); },
         {1, IDC_SUBNETS, IDS_INVALID_NET_ADDR, 1}},
        {"remote mask 0",
         [](vpn_domain_cfg& r) { r.subnets.insert(r.subnets.begin(), {0x0B000000, 0}); },
         {1, IDC_SUBNETS, IDS_INVALID_NET_ADDR, 0}},
    };
    for (const row& c : cases) {
        vpn_domain_cfg r = ok;
        c.edit(r);
        EXPECT_EQ(gw_record_check(r), std::optional<gw_record_error>(c.want)) << c.what;
    }
    // With DHCP the pool is not the engine's concern.
    vpn_domain_cfg dhcp = ok;
    dhcp.lan_dhcp = true;
    dhcp.start_ip = 0;
    // The same start of 0 is refused in the first case above; with lan_dhcp set it is accepted.
    EXPECT_EQ(gw_record_check(dhcp), std::nullopt);
}

} // namespace
