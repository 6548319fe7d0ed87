/*
 * Checks how a packed system code, the machine's release and the registry's edition text combine
 * into a Windows product name. The helpers build these three inputs, with a callback in place of a
 * real registry, so the results don't depend on the machine running the tests. The first test
 * covers whole names, the second the edition text that some of those names contain.
 */
#include "client2/ui/desktop/sysutil.h"

#include <gtest/gtest.h>

#include <map>

namespace {

uint32_t code(uint32_t special, uint32_t family, uint32_t edition, uint32_t arch)
{
    // One byte per part, lowest first: code(0, 17, 3, 1) is 0x1100 + 0x30000 + 0x1000000 =
    // 0x01031100. A part above 255 would spill into the next one.
    return special | family << 8 | edition << 16 | arch << 24;
}

// Leaves the product code unset; the edition test fills it in itself.
windows_release release(uint32_t major, uint32_t minor, uint32_t build, uint8_t type, const std::string& label = "")
{
    windows_release r;
    r.version.major = major;
    r.version.minor = minor;
    r.version.build = build;
    r.version.product_type = type;
    r.label = label;
    return r;
}

// A registry of one machine: its "EditionID", or none.
sysutil_reg_read registry(const std::string& edition_id)
{
    // The edition is captured by copy because the returned callback outlives the parameter it came
    // from.
    return [edition_id](reg_root root, const std::string& key, const std::string& name, uint32_t& type,
                        std::string& data) {
        // An empty edition stands for a missing value. Any other root, key or name fails too, so a
        // lookup in the wrong place shows up as missing edition text.
        if (edition_id.empty() || root != reg_root::local_machine
            || key != "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" || name != "EditionID")
            return false;
        type = REG_sz;
        data = edition_id;
        return true;
    };
}

// One row: the three inputs and the full name expected from them.
struct name_case {
    uint32_t os_code;
    windows_release rel;
    std::string edition_id;
    const char* name;
};

} // namespace

TEST(sysutil, product_names_by_family_edition_release_and_architecture)
{
    // The family byte picks the product, not this release: family 20 with build 19045 still gives
    // "Windows 11". The release shows only in names that carry a version.
    const windows_release ten = release(10, 0, 19045, 1);
    const windows_release server = release(10, 0, 20348, 3, "21H2");
    const name_case cases[] = {
        // special bytes other than 0 and 7 give no name
        {code(5, 17, 3, 1), ten, "", ""},
        {code(7, 6, 0, 1), ten, "", "Windows Preinstallation Environment v2.0 x64 Edition"},
        {code(7, 9, 0, 10), ten, "", "Windows Preinstallation Environment arm64"},
        {code(7, 1, 0, 0), server, "ServerStandard", "Windows Preinstallation Environment v1.0"},
        // no " Edition" in the name: the architecture's words are appended
        {code(0, 17, 3, 1), ten, "Professional", "Windows 10 Pro x64 Edition"},
        {code(0, 20, 1, 1), ten, "", "Windows 11 x64 Edition"},
        {code(0, 20, 3, 10), ten, "", "Windows 11 Pro arm64"},
        // " x64" goes before the first " Edition"
        {code(0, 12, 2, 1), ten, "", "Windows Server 2008 R2 Standard x64 Edition Core"},
        {code(0, 10, 19, 0), ten, "", "Windows Essential Business Management Server 2008"},
        {code(0, 10, 24, 1), ten, "", "Windows Small Business Server 2008 without Hyper-V x64 Edition"},
        {code(0, 8, 2, 0), ten, "", "Windows Small Business Server 2003 R2"},
        {code(0, 7, 4, 1), ten, "", "Windows Server 2003 Datacenter x64 Edition"},
        {code(0, 6, 4, 0), ten, "", "Windows XP Media Center Edition"},
        {code(0, 9, 11, 0), ten, "", "Windows Vista Ultimate"},
        {code(0, 11, 17, 0), ten, "", "Windows 7 Ultimate E"},
        {code(0, 14, 4, 0), ten, "", "Windows 8.1 Single language"},
        {code(0, 16, 4, 0), ten, "", "Windows Server 2012R2 Datacenter"},
        {code(0, 11, 19, 0), ten, "", "Windows 7"},
        {code(0, 0xFF, 3, 0), ten, "", "Windows"},
        // newer servers and 6.4 add the edition text and the release
        {code(0, 21, 0, 1), server, "ServerStandard",
         "Windows Server 2022 ServerStandard Version 21H2 10.0.20348.0 x64 Edition"},
        {code(0, 0, 0, 0), server, "ServerDatacenter", "Windows ServerDatacenter Version 21H2 10.0.20348.0"},
        {code(0, 17, 0, 0), release(6, 4, 9841, 1, "TP"), "", "Windows 10 Version TP 6.4.9841.0"},
    };
    // A failure prints the code in hex, where each byte can be read off as two digits, leading
    // zeros aside.
    for (const name_case& c : cases)
        EXPECT_EQ(sysutil_windows_name(c.os_code, c.rel, registry(c.edition_id)), c.name) << std::hex << c.os_code;
}

TEST(sysutil, edition_text_prefers_the_registry_then_the_product_code)
{
    // With no product code known, the registry is the only source, so an empty one gives empty
    // text. The leading space lets the text be appended straight to a name.
    windows_release r = release(10, 0, 20348, 3);
    EXPECT_EQ(sysutil_edition_text(r, registry("ServerStandard")), " ServerStandard");
    EXPECT_EQ(sysutil_edition_text(r, registry("")), "");
    r.product_known = true;
    // Codes 0x39 and 0x66 expect empty text even though the product is marked as known.
    const std::map<uint32_t, std::string> products = {
        {0x30, " Professional"}, {0x37, " Server For SB Solutions EM"}, {0x67, " Professional with Media Center"},
        {0x39, ""}, {0x66, ""}};
    for (const auto& [product, text] : products) {
        r.product = product;
        EXPECT_EQ(sysutil_edition_text(r, registry("")), text) << std::hex << product;
        // A null reader must give the same text as one that finds nothing.
        EXPECT_EQ(sysutil_edition_text(r, nullptr), text) << std::hex << product;
    }
    r.product = 0x30;
    // The registry wins over a known code: 0x30 alone gives " Professional", but here "
    // EnterpriseS" is expected.
    EXPECT_EQ(sysutil_edition_text(r, registry("EnterpriseS")), " EnterpriseS");
}
