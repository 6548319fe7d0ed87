/*
 * Checks that a folder scan reports entries with their kind, filters them by a name pattern and
 * stops when the callback asks. The callback gathers names in a map, so the order in which the
 * folder yields them does not matter.
 */
#include "platform/dir_scan.h"

#include <gtest/gtest.h>
#include <map>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

struct collect : dir_item_cb {
    std::map<std::string, uint32_t> seen;
    size_t stop_after = SIZE_MAX;
    bool on_item(const dir_item& item) override
    {
        seen[item.name] = item.kind;
        // False ends the scan: with stop_after at 1 the first entry makes the size 1, and 1 < 1
        // fails. The default is never reached.
        return seen.size() < stop_after;
    }
};

} // namespace

TEST(dir_scan, lists_every_entry_with_its_kind)
{
    temp_dir dir;
    temp_dir::write(dir.file("t2-key-100"), "x");
    temp_dir::write(dir.file("t2-key-200"), "x");
    temp_dir::write(dir.file("t2-cfg-100"), "x");
    ASSERT_TRUE(os_mkdirs(dir.file("chat")));

    collect all;
    EXPECT_TRUE(dir_scan(dir.path(), all));
    EXPECT_EQ(all.seen, (std::map<std::string, uint32_t>{{".", DIR_folder},
                                                         {"..", DIR_folder},
                                                         {"chat", DIR_folder},
                                                         {"t2-cfg-100", DIR_file},
                                                         {"t2-key-100", DIR_file},
                                                         {"t2-key-200", DIR_file}}));

    collect keys;
    EXPECT_TRUE(dir_scan(dir.path(), keys, "t2-key-*"));
    EXPECT_EQ(keys.seen.size(), 2u);
    EXPECT_TRUE(keys.seen.count("t2-key-200"));

    collect first;
    first.stop_after = 1;
    // Being stopped by the callback still counts as success.
    EXPECT_TRUE(dir_scan(dir.path(), first));
    EXPECT_EQ(first.seen.size(), 1u);

    collect none;
    // No match gives false just as a missing folder does, and the callback is not called.
    EXPECT_FALSE(dir_scan(dir.path(), none, "t2-peer-*"));
    EXPECT_FALSE(dir_scan(dir.file("missing"), none));
    EXPECT_TRUE(none.seen.empty());
}
