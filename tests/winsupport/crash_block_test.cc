#include "winsupport/crash_block.h"

#include <gtest/gtest.h>
#include <string>

#include "winsupport/crash_report.h"

TEST(crash_block, new_block_and_its_addresses)
{
    escort_crash_data b;
    memset(&b, 0x77, sizeof b);
    escort_block_init(b);
    escort_block_set_addresses(b);
    EXPECT_EQ(b.module_revision, 0xFFFFFFFFu);
    EXPECT_EQ(b.block_format, 1u);
    EXPECT_EQ(b.guard_head, 0x55AAu);
    EXPECT_EQ(b.guard_tail, 0x55AAu);
    EXPECT_EQ(b.crash_thread_id, 0u);
    EXPECT_TRUE(escort_block_is_empty(b));
    // Gaps are not written.
    EXPECT_EQ(b.align0, 0x77777777u);
    auto at = [&](size_t off) { return reinterpret_cast<uintptr_t>(&b) + off; };
    EXPECT_EQ(b.dump_exception_pointers, at(32));
    EXPECT_EQ(b.exception_record_address, at(48));
    EXPECT_EQ(b.context_record_address, at(208));
    b.context_record_valid = 1;
    EXPECT_FALSE(escort_block_is_empty(b));
}

// The block's version text leaves the third number out; the watchdog names a
// block of its own version in full, as the programs show it, and another's as
// it stands with its revision.
TEST(crash_block, report_names_the_version_as_the_programs_show_it)
{
    const uint32_t own[4] = {2, 3, 1, 0};
    const struct {
        uint32_t program[4];
        const char* line;
    } cases[] = {
        {{2, 3, 1, 0}, "version   : 2.3.1.0\n"},
        {{2, 2, 5, 7}, "version   : 2.2.7 (revision 7)\n"},
        {{2, 3, 1, 9}, "version   : 2.3.9 (revision 9)\n"},
    };
    for (const auto& c : cases) {
        escort_crash_data b;
        escort_block_init(b);
        escort_fill_module_info(b, "/opt/t/tarnell-2", c.program, 0);
        EXPECT_NE(escort_report_text(b, 5, own).find(c.line), std::string::npos) << c.line;
    }
}

TEST(crash_block, module_fields)
{
    escort_crash_data b;
    escort_block_init(b);
    const uint32_t version[4] = {2, 4, 0, 79};
    // 2026-09-29 10:05:08 UTC
    escort_fill_module_info(b, "/opt/t.d/bin/tarnell-2.bin", version, 1790676308);
    EXPECT_STREQ(b.module_name, "tarnell-2");
    EXPECT_STREQ(b.module_version, "2.4.79");
    EXPECT_EQ(b.module_revision, 79u);
    EXPECT_STREQ(b.module_time, "Sep 29 2026 10:5:8 ");

    // A name of 52 bytes or more fills the field without a NUL; a path
    // without a dot after its last slash keeps the whole name.
    std::string long_name(60, 'n');
    escort_fill_module_info(b, "/x.y/" + long_name, version, 0);
    EXPECT_EQ(std::string(b.module_name, 52), long_name.substr(0, 52));
    EXPECT_EQ(b.module_version[0], '2');
    EXPECT_STREQ(b.module_time, "Jan 1 1970 0:0:0 ");
    EXPECT_EQ(escort_report_name(b, 7), "crash-" + long_name.substr(0, 52) + "-7.txt");

    escort_fill_module_info(b, "../evil name", version, 0);
    EXPECT_EQ(escort_report_name(b, 9), "crash-evil_name-9.txt");
    escort_fill_module_info(b, "/bin/..", version, 0);
    EXPECT_EQ(escort_report_name(b, 9), "crash-unknown-9.txt");
}
