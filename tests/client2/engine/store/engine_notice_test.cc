/*
 * Runs notices through a file in a temporary folder and compares its bytes with entries assembled
 * by hand, which pins the layout on disk and not just the round trip. One test follows a file from
 * its first entry to its removal. The others write damaged or oversized content directly and check
 * that later calls leave it alone.
 */
#include "client2/engine/store/engine_notice.h"

#include "support/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct notice_folder {
    temp_dir dir;
    engine_config cfg;
    notice_folder() { cfg.config_dir = dir.path(); }
    std::string file() const { return dir.file("t2-engine-notice"); }
};

// An entry is two length-prefixed strings, the id and a data block with a byte of 1, the rev and
// the text. For ("b", 1, "bee") the block takes 1 + 4 + (1 + 3) = 9 bytes.
bytes entry(const std::string& id, uint32_t rev, const std::string& text)
{
    bytes data, out;
    msg_put_u8(data, 1);
    msg_put_u32(data, rev);
    msg_put_string(data, text);
    msg_put_string(out, id);
    msg_put_string(out, data);
    return out;
}

ino_t file_inode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(engine_notice, entries_stay_in_id_order_and_unchanged_ones_are_not_rewritten)
{
    notice_folder f;
    engine_notice_store(f.cfg, "b", 1, "bee");
    engine_notice_store(f.cfg, "a", 2, "ay");
    // Stored last, "ab" has to land between "a" and "b", and its empty text still makes an entry.
    engine_notice_store(f.cfg, "ab", 3, "");
    EXPECT_EQ(to_hex(temp_dir::read(f.file())), to_hex(entry("a", 2, "ay") + entry("ab", 3, "") + entry("b", 1, "bee")));

    // A file swapped for a new one would have another inode, so an equal one shows that no
    // replacement took place.
    ino_t before = file_inode(f.file());
    engine_notice_store(f.cfg, "a", 2, "ay");
    EXPECT_EQ(file_inode(f.file()), before);
    engine_notice_erase(f.cfg, "zz");
    EXPECT_EQ(file_inode(f.file()), before);

    engine_notice_store(f.cfg, "a", 4, "longer text");
    uint32_t rev = 0;
    std::string text;
    ASSERT_TRUE(engine_notice_load(f.cfg, "a", rev, text));
    EXPECT_EQ(rev, 4u);
    EXPECT_EQ(text, "longer text");
    ASSERT_TRUE(engine_notice_load(f.cfg, "b", rev, text));
    EXPECT_EQ(text, "bee");
    EXPECT_FALSE(engine_notice_load(f.cfg, "aa", rev, text));
    EXPECT_FALSE(engine_notice_load(f.cfg, "c", rev, text));

    engine_notice_erase(f.cfg, "ab");
    EXPECT_EQ(to_hex(temp_dir::read(f.file())), to_hex(entry("a", 4, "longer text") + entry("b", 1, "bee")));
    engine_notice_erase(f.cfg, "a");
    engine_notice_erase(f.cfg, "b");
    EXPECT_FALSE(temp_dir::exists(f.file()));
    EXPECT_FALSE(engine_notice_load(f.cfg, "a", rev, text));
}

TEST(engine_notice, damaged_file_is_logged_and_left_as_it_is)
{
    // A whole entry "a", then an entry "b" whose data length runs past the end.
    const bytes damaged = entry("a", 1, "x") + hex_bytes("01 62 09 01 00");
    notice_folder f;
    temp_dir::write(f.file(), damaged);
    uint32_t rev = 0;
    std::string text;
    EXPECT_TRUE(engine_notice_load(f.cfg, "a", rev, text));
    log_capture cap;
    // Looking for "b" runs into a data length of 9 with only two bytes behind it, while "a" lies
    // whole before the damage.
    EXPECT_FALSE(engine_notice_load(f.cfg, "b", rev, text));
    EXPECT_TRUE(cap.contains("sta: malformed file " + f.file() + "\n"));

    engine_notice_store(f.cfg, "c", 1, "new");
    engine_notice_erase(f.cfg, "b");
    EXPECT_EQ(temp_dir::read(f.file()), damaged);

    // An entry whose data has a byte too many does not load either.
    notice_folder g;
    bytes data;
    msg_put_u8(data, 1);
    msg_put_u32(data, 1);
    msg_put_string(data, "t");
    // The outer length counts this byte too (8, not 7), so the entry is framed correctly and only
    // a check inside its data can refuse it.
    data += "!";
    bytes bad;
    msg_put_string(bad, "n");
    msg_put_string(bad, data);
    temp_dir::write(g.file(), bad);
    EXPECT_FALSE(engine_notice_load(g.cfg, "n", rev, text));
}

// Past 1 MiB the file cannot be read whole; storing must not replace it
// with the one new entry and lose every other network's notice.
TEST(engine_notice, file_too_large_to_read_is_not_overwritten)
{
    notice_folder f;
    bytes big;
    // Numbering from 100000 keeps the ids at six digits, so their text order is also their number
    // order.
    for (int i = 0; big.size() <= (1 << 20); i++)
        big += entry("net" + std::to_string(100000 + i), 1, std::string(200, 'n'));
    temp_dir::write(f.file(), big);
    log_capture cap;
    engine_notice_store(f.cfg, "new", 1, "x");
    EXPECT_TRUE(cap.contains("sta: notice of a network not stored\n"));
    EXPECT_EQ(temp_dir::read(f.file()).size(), big.size());
}
