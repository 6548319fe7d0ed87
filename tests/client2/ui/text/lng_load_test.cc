/*
 * Exercises lng_load on real files in a temporary directory: a good file replaces the process-wide
 * table, a refused one leaves it untouched. Each test writes a file, loads it and reads the
 * outcome back through lng_parse_line_number, lng_table and lng_text. That table outlives a test,
 * so the fixture empties it before and after each one.
 */
#include "client2/ui/text/lng.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class lng_load_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void TearDown() override { lng_parse(""); }

    temp_dir dir;
};

TEST_F(lng_load_test, loads_a_file_and_replaces_the_whole_table)
{
    std::string path = dir.file("tarnell.lng");
    temp_dir::write(path, "IDS_LANGUAGE = \"de\"\nIDS_ERROR = \"Fehler\"\n");
    ASSERT_TRUE(lng_load(path));
    // After a success the counter stands one past the last line: two lines were read, so it is 3.
    EXPECT_EQ(lng_parse_line_number, 3u);
    EXPECT_EQ(lng_text(1, 145, 0), "de");
    temp_dir::write(path, "IDS_YES = \"ja\"\n");
    ASSERT_TRUE(lng_load(path));
    EXPECT_EQ(lng_table().size(), 1u);
    EXPECT_EQ(lng_text(1, 145, 0), "en");
}

TEST_F(lng_load_test, a_bad_line_keeps_the_table_and_the_built_in_language)
{
    std::string path = dir.file("tarnell.lng");
    temp_dir::write(path, "IDS_ERROR = \"Fehler\"\n");
    ASSERT_TRUE(lng_load(path));
    temp_dir::write(path, "IDS_YES = \"ja\"\nIDS_LANGUAGE= \"de\"\n");
    EXPECT_FALSE(lng_load(path));
    EXPECT_EQ(lng_parse_line_number, 2u);
    EXPECT_EQ(lng_text(1, 145, 0), "en");
    EXPECT_EQ(lng_text(1, 159, 0), "Fehler");
    EXPECT_EQ(lng_text(1, 248, 0), "yes");
}

TEST_F(lng_load_test, files_that_cannot_be_read_give_line_zero)
{
    std::string big(lng_max_file + 1, '#');
    std::string empty = dir.file("empty.lng");
    std::string huge = dir.file("huge.lng");
    temp_dir::write(empty, "");
    temp_dir::write(huge, big);
    const struct {
        std::string path;
        std::string log;
    } cases[] = {
        {dir.file("missing.lng"), "lng: cannot open [" + dir.file("missing.lng") + "]\n"},
        {empty, ""},
        {huge, "lng: file is too big (262145 bytes)\n"},
        {dir.path(), ""},   // a folder opens but reads nothing
    };
    for (const auto& c : cases) {
        // Refilled for each case, so that a failed load that emptied the table would show up as
        // "yes" instead of "ja".
        lng_parse("IDS_YES = \"ja\"");
        log_capture log;
        EXPECT_FALSE(lng_load(c.path)) << c.path;
        EXPECT_EQ(lng_parse_line_number, 0u) << c.path;
        EXPECT_EQ(log.text(), c.log) << c.path;
        EXPECT_EQ(lng_text(1, 248, 0), "ja") << c.path;
    }
}

TEST_F(lng_load_test, a_file_of_the_largest_size_loads)
{
    std::string path = dir.file("tarnell.lng");
    // 1024 bytes with its line end, so 1023 without it, the longest line the parser takes. After
    // the 15-byte entry 255 of these fit into 262144 bytes, and 1009 line ends fill the rest.
    std::string line = "# " + std::string(1021, '-') + "\n";
    std::string data = "IDS_YES = \"ja\"\n";
    while (data.size() + line.size() <= lng_max_file)
        data += line;
    data += std::string(lng_max_file - data.size(), '\n');
    ASSERT_EQ(data.size(), lng_max_file);
    temp_dir::write(path, data);
    EXPECT_TRUE(lng_load(path));
    EXPECT_EQ(lng_text(1, 248, 0), "ja");
}

} // namespace
