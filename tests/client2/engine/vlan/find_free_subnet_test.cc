// The search for a subnet that no local adapter uses, as a table of
// adapter lists and subnets to place.

#include "client2/engine/vlan/find_free_subnet.h"

#include "common/text_forms.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t prefix7 = 0x07000000;

ip4_adapter adapter(const char* name, uint32_t address, uint32_t mask)
{
    ip4_adapter a;
    a.name = name;
    a.address = address;
    a.mask = mask;
    return a;
}

TEST(find_free_subnet, places_a_clashing_subnet_in_the_lowest_free_branch)
{
    struct row {
        const char* name;
        std::vector<ip4_adapter> adapters;
        const char* own;
        uint32_t addr, mask;
        uint32_t want;
        bool ok;
    };
    const ip4_adapter lan = adapter("lan", 0xC0A8010A, 0xFFFFFF00); // 192.168.1.10/24
    const row rows[] = {
        {"no clash: unchanged", {lan}, "", 0xC0A80214, 0xFFFFFF00, 0xC0A80214, true},
        {"LAN clash, 10/8 empty: top bit of the second octet cleared", {lan}, "", 0xC0A80105, 0xFFFFFF00,
         0x0A280105, true},
        {"10.0.0.0/9 in use: a /16 goes to the upper half",
         {adapter("a", 0x0A000001, 0xFF800000)}, "", 0x0A050000, 0xFFFF0000, 0x0A850000, true},
        {"the lower /9's first /16 in use: the next /16 after it",
         {lan, adapter("a", 0x0A000001, 0xFFFF0000)}, "", 0xC0A80105, 0xFFFF0000, 0x0A010105, true},
        {"an adapter wider than /9 in 10/8: under the remap prefix",
         {lan, adapter("a", 0x0A000001, 0xFF000000)}, "", 0xC0A80105, 0xFFFFFF00, 0x07A80105, true},
        {"remap prefix taken as well: false", {lan, adapter("a", 0x0A000001, 0xFE000000),
         adapter("b", 0x07000001, 0xFF000000)}, "", 0xC0A80105, 0xFFFFFF00, 0x07A80105, false},
        {"the domain's own adapter never clashes", {adapter("Tarnell - n1", 0xC0A80114, 0xFFFFFF00)},
         "Tarnell - n1", 0xC0A80114, 0xFFFFFF00, 0xC0A80114, true},
        {"an empty own name leaves nothing out", {adapter("", 0xC0A80114, 0xFFFFFF00)}, "", 0xC0A80114,
         0xFFFFFF00, 0x0A280114, true},
        {"records without address or mask never clash",
         {adapter("x", 0, 0xFFFFFF00), adapter("y", 0xC0A80101, 0)}, "", 0xC0A80114, 0xFFFFFF00, 0xC0A80114, true},
        {"/8 moves to 10/8 when that is free", {adapter("a", 0xAC100001, 0xFFF00000)}, "", 0xAC000000,
         0xFF000000, 0x0A000000, true},
        // Moved blindly, it would land on the 10.1.0.0/16 adapter.
        {"/8 into an occupied 10/8 falls back", {adapter("a", 0xAC100001, 0xFFF00000),
         adapter("b", 0x0A010001, 0xFFFF0000)}, "", 0xAC000000, 0xFF000000, 0x07000000, true},
        // Depth first, 0 before 1: the walk runs down to the taken /32 and
        // turns at its last bit.
        {"a /32 beside a /32", {lan, adapter("a", 0x0A000000, 0xFFFFFFFF)}, "", 0xC0A80100, 0xFFFFFFFF,
         0x0A000001, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t out = 0;
        EXPECT_EQ(find_free_subnet(r.own, r.addr, r.mask, r.adapters, prefix7, out), r.ok);
        EXPECT_EQ(ip4_to_text(out), ip4_to_text(r.want));
    }
}

// The search over many small adapters: whatever it returns with true is a
// subnet of the same size and host part that the clash test passes.
TEST(find_free_subnet, a_found_subnet_keeps_size_and_host_part_and_is_free)
{
    std::vector<ip4_adapter> adapters{adapter("lan", 0xC0A80100, 0xFFFFFF00)};
    // Fill 10.0.0.0/16 .. 10.0.255.0 /24s one by one plus a few /12s.
    for (uint32_t i = 0; i < 256; i += 3)
        adapters.push_back(adapter("x", 0x0A000000 | i << 8, 0xFFFFFF00));
    adapters.push_back(adapter("y", 0x0A100000, 0xFFF00000));
    for (uint32_t host = 1; host < 255; host += 37) {
        uint32_t out = 0;
        ASSERT_TRUE(find_free_subnet("", 0xC0A80100 | host, 0xFFFFFF00, adapters, prefix7, out));
        EXPECT_EQ(out & 0xFF, host);
        EXPECT_EQ(out >> 24, 10u);
        EXPECT_TRUE(subnet_clash_free("", out, 0xFFFFFF00, adapters)) << ip4_to_text(out);
    }
}

} // namespace
