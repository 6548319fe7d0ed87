#include "winsupport/os_identity.h"

#include <gtest/gtest.h>

#include "platform/os_version.h"
#include "winsupport/support_init.h"

namespace {

winsupport_os_facts windows(uint32_t major, uint32_t minor, uint32_t build, uint8_t type)
{
    winsupport_os_facts f;
    f.version_valid = true;
    f.major = major;
    f.minor = minor;
    f.build = build;
    f.product_type = type;
    f.native_machine = 0x8664;
    return f;
}

// The codes as the start-up's record and the tables make them.
void codes(const winsupport_os_facts& f, uint32_t& identity, uint32_t& version, bool ui = false)
{
    winsupport_release_info rel;
    winsupport_get_windows_release(f, rel);
    winsupport_version_info rec;
    rec.size = WINSUPPORT_version_ex_size;
    ASSERT_TRUE(winsupport_fill_version_info(rel, rec));
    winsupport_os_codes(f, rec, ui, identity, version);
}

uint32_t family(uint32_t identity) { return identity >> 8 & 0xFF; }
uint32_t edition(uint32_t identity) { return identity >> 16 & 0xFF; }

} // namespace

TEST(os_identity, families_and_editions_of_the_tables)
{
    struct row {
        const char* what;
        winsupport_os_facts f;
        uint32_t family, edition;
    };
    std::vector<row> rows;
    {
        auto f = windows(10, 0, 22631, 1);
        f.product_info_known = true;
        f.product_info = 48;
        rows.push_back({"Windows 11 professional", f, 20, 3});
        f.product_info_known = false;
        rows.push_back({"Windows 11 without product info", f, 17, 0});
        auto g = windows(10, 0, 19045, 1);
        g.product_info_known = true;
        g.product_info = 4;
        rows.push_back({"Windows 10 enterprise", g, 17, 5});
    }
    {
        auto f = windows(10, 0, 20348, 3);
        f.release_id = u"2009";
        f.display_version = u"22H2";
        rows.push_back({"server 22H2", f, 21, 0});
        f.display_version = u"24H2";
        rows.push_back({"server 24H2", f, 22, 0});
        f.display_version = u"20H2";
        rows.push_back({"server 20H2", f, 19, 0});
        f.display_version = u"20H2.1";
        rows.push_back({"server past 20H2", f, 0, 0});
        f.display_version = u"";
        f.release_id = u"1809";
        rows.push_back({"server 1809", f, 19, 0});
        f.release_id = u"1607";
        rows.push_back({"server 1607", f, 18, 0});
        f.release_id = u"1507";
        rows.push_back({"server 1507", f, 0, 0});
    }
    {
        auto f = windows(5, 2, 3790, 1);
        f.product_type_value = u"WINNT";
        rows.push_back({"XP 64-bit", f, 6, 3});
        auto g = windows(6, 1, 7601, 1);
        g.product_info_known = true;
        g.product_info = 48;
        rows.push_back({"Windows 7 professional", g, 11, 10});
        auto h = windows(6, 0, 6002, 3);
        h.product_info_known = true;
        h.product_info = 35;
        rows.push_back({"Server 2008, table C run", h, 10, 24});
        auto k = windows(11, 0, 1, 1);
        rows.push_back({"a later major", k, 255, 0});
        auto pe = windows(6, 0, 6002, 1);
        pe.windows_pe = true;
        rows.push_back({"Windows PE 6.0", pe, 6, 0});
    }
    for (auto& r : rows) {
        uint32_t identity = 0, version = 0;
        codes(r.f, identity, version);
        EXPECT_EQ(family(identity), r.family) << r.what;
        EXPECT_EQ(edition(identity), r.edition) << r.what;
        EXPECT_EQ(identity & 0xFF, r.f.windows_pe ? 7u : 0u) << r.what;
    }
}

TEST(os_identity, version_and_architecture)
{
    uint32_t identity = 0, version = 0;
    // Build numbers keep their low 16 bits; a 64-bit XP reports its 5.2.
    codes(windows(10, 0, 26100, 1), identity, version);
    EXPECT_EQ(version, 10u | 0u << 8 | 26100u << 16);
    codes(windows(10, 0, 65536 + 7, 1), identity, version);
    EXPECT_EQ(version >> 16, 7u);
    auto xp = windows(5, 2, 3790, 1);
    xp.product_type_value = u"WinNT";
    codes(xp, identity, version);
    EXPECT_EQ(version & 0xFFFF, 0x0205u);

    const struct {
        int machine;
        bool ui;
        uint32_t arch;
    } arches[] = {{0x8664, false, 0x01}, {0xAA64, false, 0x0A}, {0, false, 0}, {-1, false, 0x01}, {-1, true, 0}};
    for (auto& a : arches) {
        auto f = windows(10, 0, 19045, 1);
        f.native_machine = a.machine;
        f.windows_pe = true;
        codes(f, identity, version, a.ui);
        EXPECT_EQ(identity >> 24, a.arch) << a.machine;
        // The user interface never sets the Windows PE marker.
        EXPECT_EQ(identity & 0xFF, a.ui ? 0u : 7u);
    }
}

// The running system: the fixed record (10.0.19045, a workstation, no
// product info) and the kernel's machine.
TEST(os_identity, running_system)
{
    ASSERT_TRUE(winsupport_init());
    EXPECT_EQ(winsupport_library_version().size, WINSUPPORT_version_ex_size);
    uint32_t identity = 0, version = 0;
    ASSERT_TRUE(winsupport_get_os_version(identity, version));
    EXPECT_EQ(version, 0x4A65000Au);
    EXPECT_EQ(identity & 0x00FFFFFF, 17u << 8);
    const std::string& machine = os_kernel_get().machine;
    uint32_t arch = machine == "x86_64" ? 0x01 : machine == "aarch64" ? 0x0A : 0;
    EXPECT_EQ(identity >> 24, arch);
    uint32_t ui_identity = 0, ui_version = 0;
    ASSERT_TRUE(ui_get_os_version(ui_identity, ui_version));
    EXPECT_EQ(ui_identity, identity);
    EXPECT_EQ(ui_version, version);

    // A record that could not be made is built from the release; an
    // invalid release fills nothing.
    winsupport_release_info rel;
    winsupport_version_info rec;
    rec.size = 100;
    EXPECT_FALSE(winsupport_fill_version_info(rel, rec));
    winsupport_os_codes(winsupport_os_facts_read(), winsupport_version_info(), false, identity, version);
    EXPECT_EQ(version, 0x4A65000Au);
    EXPECT_EQ(identity & 0x00FFFFFF, 17u << 8);
}
