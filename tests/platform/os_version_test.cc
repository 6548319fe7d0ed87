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
