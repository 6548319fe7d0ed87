// Reading chat logs back by page: the byte order mark, skipping, paging by
// byte offset, lines that hold no message, the sender field of network logs,
// unescaping, and ids that must not reach a file name.

#include "client2/engine/store/chat_log.h"
#include "client2/engine/store/engine_config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::string bom = "\xef\xbb\xbf";

// The local time of a log line's stamp, as the reader must compute it.
uint32_t local_time(int yy, int mo, int dd, int hh, int mi, int ss)
{
    std::tm tm{};
    tm.tm_year = yy + 100;
    tm.tm_mon = mo - 1;
    tm.tm_mday = dd;
    tm.tm_hour = hh;
    tm.tm_min = mi;
    tm.tm_sec = ss;
    tm.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&tm));
}

// "24/03/<day> 10:00:00,<dir>,<text>\n"
std::string peer_line(int day, char dir, const std::string& text)
{
    char head[64];
    std::snprintf(head, sizeof head, "24/03/%02d 10:00:00,%c,", day, dir);
    return head + text + "\n";
}

class chat_log : public ::testing::Test {
protected:
    chat_log() { cfg.chat_path = dir.file("Chat Logs"); std::filesystem::create_directories(cfg.chat_path); }

    void write(const std::string& name, const std::string& content) { temp_dir::write(cfg.chat_path + "/" + name, content); }
    uint64_t size(const std::string& name) { return std::filesystem::file_size(cfg.chat_path + "/" + name); }

    std::vector<std::string> texts(const std::vector<chat_log_entry>& entries)
    {
        std::vector<std::string> out;
        for (const chat_log_entry& e : entries)
            out.push_back(e.msg.text);
        return out;
    }

    temp_dir dir;
    engine_config cfg;
};

TEST_F(chat_log, pages_by_skip_then_by_offset_to_the_end_of_the_file)
{
    std::string log = bom;
    for (int i = 1; i <= 12; i++)
        log += peer_line(i, i % 2 ? '<' : '>', "m" + std::to_string(i));
    write("peer-111.log", log);

    std::vector<chat_log_entry> got;
    uint32_t offset = 0;
    ASSERT_TRUE(im_log_load(cfg, false, "111", 5, 10, offset, got));
    EXPECT_EQ(texts(got), (std::vector<std::string>{"m6", "m7", "m8", "m9", "m10", "m11", "m12"}));
    EXPECT_EQ(offset, size("peer-111.log"));
    EXPECT_EQ(got[0].direction, '>');
    EXPECT_EQ(got[0].msg.from, "");
    EXPECT_EQ(got[0].msg.time, local_time(24, 3, 6, 10, 0, 0));

    got.clear();
    ASSERT_TRUE(im_log_load(cfg, false, "111", 5, 10, offset, got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(offset, size("peer-111.log"));

    // A page that stops early leaves the offset after its last line, and
    // the next page goes on from there without skipping again.
    offset = 0;
    got.clear();
    ASSERT_TRUE(im_log_load(cfg, false, "111", 2, 3, offset, got));
    EXPECT_EQ(texts(got), (std::vector<std::string>{"m3", "m4", "m5"}));
    EXPECT_EQ(offset, bom.size() + 5 * peer_line(1, '<', "m1").size());
    got.clear();
    ASSERT_TRUE(im_log_load(cfg, false, "111", 2, 2, offset, got));
    EXPECT_EQ(texts(got), (std::vector<std::string>{"m6", "m7"}));
}

TEST_F(chat_log, lines_without_a_message_count_neither_as_skipped_nor_as_read)
{
    // No byte order mark here: the first line is a message all the same.
    write("peer-222.log", peer_line(1, '<', "one") + "garbage without a date\n" + peer_line(2, '>', "two")
                              + "24/03/03 10:00,<,short stamp\n" + peer_line(4, '<', "four\r"));
    std::vector<chat_log_entry> got;
    uint32_t offset = 0;
    ASSERT_TRUE(im_log_load(cfg, false, "222", 1, 10, offset, got));
    EXPECT_EQ(texts(got), (std::vector<std::string>{"two", "four"}));
    EXPECT_EQ(offset, size("peer-222.log"));
}

TEST_F(chat_log, network_logs_carry_the_sender_and_texts_come_back_unescaped)
{
    write("net-N1.log", bom + "24/12/31 23:59:58,>,33\\,4,a\\, b\\\\c\\nd\\]\n"
                             + "24/12/31 23:59:59,<,,mine\n"
                             + "25/01/01 00:00:00,>,no sender here\n");
    std::vector<chat_log_entry> got;
    uint32_t offset = 0;
    ASSERT_TRUE(im_log_load(cfg, true, "N1", 0, 10, offset, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].direction, '>');
    EXPECT_EQ(got[0].msg.from, "33,4");
    EXPECT_EQ(got[0].msg.text, "a, b\\c\nd]");
    EXPECT_EQ(got[0].msg.time, local_time(24, 12, 31, 23, 59, 58));
    EXPECT_EQ(got[1].direction, '<');
    EXPECT_EQ(got[1].msg.from, "");
    EXPECT_EQ(got[1].msg.text, "mine");
}

TEST_F(chat_log, a_log_that_cannot_be_opened_or_named_is_refused)
{
    // A file where a refused id would lead must stay unread.
    temp_dir::write(dir.file("peer-x.log"), peer_line(1, '<', "outside"));
    log_capture log;
    std::vector<chat_log_entry> got;
    uint32_t offset = 0;
    int error = 0;
    for (const char* id : {"../peer-x", "", "a/b", ".."}) {
        EXPECT_FALSE(im_log_load(cfg, false, id, 0, 10, offset, got, &error)) << id;
        EXPECT_EQ(error, EINVAL) << id;
    }
    EXPECT_TRUE(log.contains("ses: id refused for a chat log\n"));
    // Never kept: said apart from a log that does not read.
    EXPECT_FALSE(im_log_load(cfg, false, "missing", 0, 10, offset, got, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(im_log_load(cfg, true, "111", 0, 10, offset, got)) << "a network's log is not a peer's";
    std::filesystem::create_directory(cfg.chat_path + "/peer-dir.log");
    EXPECT_FALSE(im_log_load(cfg, false, "dir", 0, 10, offset, got, &error));
    EXPECT_EQ(error, EISDIR);

    write("peer-111.log", peer_line(1, '<', "hi"));
    cfg.chat_path.clear();
    EXPECT_FALSE(im_log_load(cfg, false, "111", 0, 10, offset, got, &error)) << "no folder, no log";
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(offset, 0u);
}

} // namespace
