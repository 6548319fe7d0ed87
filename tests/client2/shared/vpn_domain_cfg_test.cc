#include "client2/shared/vpn_domain_cfg.h"

#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// The static domain 10.0.0.10 to 10.0.0.100 under 255.255.255.0, gateway 10.0.0.1.
vpn_domain_cfg static_domain()
{
    vpn_domain_cfg r;
    r.lan_dhcp = false;
    r.start_ip = ip(10, 0, 0, 10);
    r.end_ip = ip(10, 0, 0, 100);
    r.netmask = ip(255, 255, 255, 0);
    r.def_gateway = ip(10, 0, 0, 1);
    r.dns_suffix = "corp.example";
    return r;
}

} // namespace

TEST(vpn_domain_cfg, wire_form)
{
    vpn_domain_cfg r = static_domain();
    r.enabled = true;
    r.addr_type = 2;
    r.ip4 = ip(192, 168, 1, 0);
    r.mask = ip(255, 255, 255, 0);
    for (int i = 0; i < 16; i++)
        r.ip6[i] = static_cast<uint8_t>(i);
    r.prefix = 7;
    r.local_fwd4 = r.local_fwd6 = r.reserved = true;
    r.dns_servers = {ip(10, 0, 0, 5)};
    r.subnets = {{ip(10, 1, 0, 0), ip(255, 255, 0, 0)}};
    r.roaming = r.gateway = true; // engine-only, not sent
    bytes out;
    vpn_domain_cfg_write(out, r);
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("01 01 02 C0A80100 FFFFFF00 000102030405060708090A0B0C0D0E0F 07"
                                            " 01 00 01 00 01 00 0A00000A 0A000064 FFFFFF00 0A000001 0C")
                                  + "corp.example"
                                  + hex_bytes("01 0A000005 01 0A010000 FFFF0000")));

    vpn_domain_cfg back;
    parser p(out);
    vpn_domain_cfg_read(p, back);
    EXPECT_TRUE(p.at_end());
    r.roaming = r.gateway = false;
    EXPECT_EQ(back, r);
}

TEST(vpn_domain_cfg, defaults_round_trip_and_short_input_throws)
{
    bytes out;
    vpn_domain_cfg_write(out, vpn_domain_cfg());
    EXPECT_EQ(to_hex(out.substr(0, 3)), "00 01 01");
    vpn_domain_cfg back;
    back.lan_dhcp = false;
    parser p(out);
    vpn_domain_cfg_read(p, back);
    EXPECT_EQ(back, vpn_domain_cfg());
    for (size_t n = 0; n < out.size(); n++) {
        bytes cut = out.substr(0, n);
        parser q(cut);
        EXPECT_THROW(vpn_domain_cfg_read(q, back), parser::err) << n;
    }
}

TEST(vpn_domain_cfg, check)
{
    using nets = std::vector<std::pair<uint32_t, uint32_t>>;
    struct row {
        const char* what;
        void (*change)(vpn_domain_cfg&);
        uint32_t want;
    } rows[] = {
        {"valid", [](vpn_domain_cfg&) {}, 0},
        {"gateway in another subnet", [](vpn_domain_cfg& r) { r.def_gateway = ip(10, 0, 1, 1); }, 0x20},
        {"mask with a hole", [](vpn_domain_cfg& r) { r.netmask = ip(255, 0, 255, 0); }, 0x4},
        {"no addresses", [](vpn_domain_cfg& r) { r.start_ip = r.end_ip = r.def_gateway = 0; }, 0x1 | 0x2 | 0x10},
        {"zero mask", [](vpn_domain_cfg& r) { r.netmask = 0; }, 0x4},
        {"start after end", [](vpn_domain_cfg& r) { std::swap(r.start_ip, r.end_ip); }, 0x8},
        {"end in another subnet", [](vpn_domain_cfg& r) { r.end_ip = ip(10, 0, 1, 5); }, 0x8},
        {"bad name", [](vpn_domain_cfg& r) { r.dns_suffix = "a-b"; }, 0x40},
        {"long name", [](vpn_domain_cfg& r) { r.dns_suffix.assign(256, 'a'); }, 0x40},
        {"duplicate dns", [](vpn_domain_cfg& r) { r.dns_servers = {ip(10, 0, 0, 5), ip(10, 0, 0, 5)}; }, 0x200},
        {"zero dns ends the scan", [](vpn_domain_cfg& r) { r.dns_servers = {0, ip(9, 9, 9, 9)}; }, 0x80},
        {"dns outside", [](vpn_domain_cfg& r) { r.dns_servers = {ip(10, 0, 0, 5), ip(8, 8, 8, 8)}; }, 0x100},
        {"dhcp skips the pool", [](vpn_domain_cfg& r) { r.lan_dhcp = true; r.netmask = 0; r.dns_servers = {0}; }, 0},
        {"overlapping remote nets",
         [](vpn_domain_cfg& r) { r.subnets = nets{{ip(10, 1, 0, 0), ip(255, 255, 0, 0)}, {ip(10, 1, 2, 0), ip(255, 255, 255, 0)}}; },
         0x4000},
        {"remote host bits outside the mask",
         [](vpn_domain_cfg& r) { r.subnets = nets{{ip(10, 1, 0, 1), ip(255, 255, 0, 0)}}; }, 0x1000},
        {"remote address 0", [](vpn_domain_cfg& r) { r.subnets = nets{{0, ip(255, 0, 0, 0)}}; }, 0x1000},
        {"remote mask without its top bit",
         [](vpn_domain_cfg& r) { r.subnets = nets{{ip(10, 0, 0, 0), ip(127, 0, 0, 0)}}; }, 0x2000},
        {"remote mask with a hole",
         [](vpn_domain_cfg& r) { r.subnets = nets{{ip(10, 0, 0, 0), ip(255, 0, 255, 0)}}; }, 0x2000},
        {"disjoint remote nets",
         [](vpn_domain_cfg& r) { r.subnets = nets{{ip(10, 1, 0, 0), ip(255, 255, 0, 0)}, {ip(10, 2, 0, 0), ip(255, 255, 0, 0)}}; },
         0},
        {"pool and remote errors add up",
         [](vpn_domain_cfg& r) { r.def_gateway = ip(10, 0, 1, 1); r.subnets = nets{{0, 0}}; }, 0x20 | 0x1000},
    };
    for (const auto& r : rows) {
        vpn_domain_cfg d = static_domain();
        r.change(d);
        EXPECT_EQ(vpn_domain_cfg_check(d), r.want) << r.what;
    }
}
