/*
 * Drives dir_enum, which keeps what follows the prefix in matching names, first with names fed by
 * hand and then through dir_scan on a real folder. A false from on_item ends the scan.
 */
#include "client2/engine/store/dir_enum.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Hands the names to the enumerator as a scan would; the number handed.
size_t feed(dir_enum& e, std::initializer_list<const char*> names)
{
    size_t n = 0;
    for (const char* name : names) {
        // Counted before the call, so the name that ends the scan is included.
        n++;
        if (!e.on_item({DIR_file, name}))
            break;
    }
    return n;
}

} // namespace

TEST(dir_enum, skips_then_collects_up_to_the_count)
{
    std::set<std::string> ids;
    // "a" uses up the skip of 1, "other" lacks the prefix, b and c fill the count of 2, and d is
    // never handed over.
    dir_enum e("t2-key-", 1, 2, &ids);
    // The scan stops at the second collected name.
    EXPECT_EQ(feed(e, {"t2-key-a", "other", "t2-key-b", "t2-key-c", "t2-key-d"}), 4u);
    EXPECT_EQ(ids, (std::set<std::string>{"b", "c"}));

    std::set<std::string> none;
    // A count of 0 stops at the first name and keeps nothing.
    dir_enum zero("t2-key-", 0, 0, &none);
    EXPECT_EQ(feed(zero, {"t2-key-a"}), 1u);
    EXPECT_TRUE(none.empty());
}

TEST(dir_enum, without_a_target_set_the_scan_stops_with_a_report)
{
    log_capture cap;
    dir_enum e("t2-key-", 0, 5, nullptr);
    EXPECT_FALSE(e.on_item({DIR_file, "t2-key-a"}));
    EXPECT_TRUE(cap.contains("assert ids in "));
}

TEST(dir_enum, over_a_real_folder)
{
    temp_dir dir;
    for (const char* name : {"t2-key-a", "t2-key-b", "t2-cfg-a", "t2-engine.cfg"})
        temp_dir::write(dir.file(name), "x");
    std::set<std::string> ids;
    dir_enum e("t2-key-", 0, 10, &ids);
    dir_scan(dir.path(), e);
    EXPECT_EQ(ids, (std::set<std::string>{"a", "b"}));
}
