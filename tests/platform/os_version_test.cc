/*
 * Checks two views of the system version: a fixed record, 10.0 build 19045, that does not depend
 * on the machine, and a text that names the real Linux system. It also checks the program's own
 * version and the parser for kernel release strings.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

#include "platform/file_version.h"

TEST(os_version, fixed_record_and_honest_text)
{
    os_version_info v;
    EXPECT_TRUE(os_version_get(v));
    EXPECT_EQ(v.major, 10u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.build, 19045u);
    EXPECT_EQ(v.product_type, OSV_workstation);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(os_version_text().rfind("Linux ", 0), 0u);
    EXPECT_GT(os_version_text().size(), 8u);
}

TEST(os_version, program_version_is_the_build_version)
{
    uint32_t v[4] = {};
    file_version_read(v);
    EXPECT_EQ(v[0], 2u);
    EXPECT_EQ(v[1], 3u);
    EXPECT_EQ(v[2], 1u);
    EXPECT_EQ(v[3], 0u);
}

TEST(os_version, kernel_release_numbers)
{
    struct row {
        const char* release;
        bool ok;
        uint32_t major, minor, build;
    } rows[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15, 153},
        {"6.8", true, 6, 8, 0},
        {"4", true, 4, 0, 0},
        {"99999999999.1.2", true, UINT32_MAX, 1, 2},
        {"", false, 0, 0, 0},
        {"v6.1", false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        // Starting from 9 shows that the parser writes all three numbers, even on failure: "" must
        // leave zeros, and "4" must fill the two absent parts with 0. A part too large for 32 bits
        // becomes UINT32_MAX.
        uint32_t a = 9, b = 9, c = 9;
        EXPECT_EQ(os_release_parse(r.release, a, b, c), r.ok) << r.release;
        EXPECT_EQ(a, r.major) << r.release;
        EXPECT_EQ(b, r.minor) << r.release;
        EXPECT_EQ(c, r.build) << r.release;
    }
    const os_kernel_info& k = os_kernel_get();
    EXPECT_GT(k.major, 0u);
    EXPECT_EQ(k.short_name, "Linux" + std::to_string(k.major) + "." + std::to_string(k.minor));
    EXPECT_NE(os_version_text().find(k.machine), std::string::npos);
}
