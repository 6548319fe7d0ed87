#include "client2/ui/files/ui_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// Installs the interface's hooks for one test and puts the defaults back.
class ui_log : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_sink = log_get_sink();
        old_prefix = log_get_prefix();
        log_set_sink(ui_log_sink);
        log_set_prefix(ui_log_prefix);
        log_set_lock(ui_log_lock, ui_log_unlock);
    }
    void TearDown() override
    {
        ui_log_configure(false, "", 524288);
        log_set_lock(nullptr, nullptr);
        log_set_prefix(old_prefix);
        log_set_sink(old_sink);
    }

    std::string newest(uint32_t back = 0) const
    {
        const log_history& h = ui_log_history();
        return h.entry(h.size() - 1 - back);
    }

    log_sink_hook old_sink;
    log_prefix_hook old_prefix;
    temp_dir dir;
};

} // namespace

// Each line is two writes: "MM/DD hh:mm:ss.mmm " without a thread id, then
// the message.
TEST_F(ui_log, a_line_is_the_prefix_and_the_message)
{
    // Nothing reaches standard output.
    const std::string out_path = dir.file("stdout");
    fflush(stdout);
    int saved = dup(1);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    dup2(out, 1);
    close(out);
    log_printf("ui: init\n");
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(temp_dir::read(out_path), "");

    EXPECT_EQ(newest(), "ui: init\n");
    std::string prefix = newest(1);
    const char* shape = "00/00 00:00:00.000 ";
    ASSERT_EQ(prefix.size(), strlen(shape)) << prefix;
    for (size_t i = 0; shape[i]; i++)
        EXPECT_TRUE(shape[i] == '0' ? isdigit(static_cast<unsigned char>(prefix[i])) : prefix[i] == shape[i])
            << prefix;
}

TEST_F(ui_log, a_long_message_is_cut_in_the_history_and_whole_in_the_file)
{
    const std::string path = dir.file("t2-ui.log");
    ui_log_configure(true, path, 524288);
    std::string text(300, 'x');
    log_printf("%s\n", text.c_str());
    EXPECT_EQ(newest(), std::string(255, 'x'));
    std::string file = temp_dir::read(path);
    EXPECT_EQ(file.substr(file.size() - 302), " " + text + "\n");
}

// The prefix goes to the file with its message; whatever was logged is in
// the file when the logger returns, a text without a line end too.
TEST_F(ui_log, each_line_is_in_the_file_when_the_logger_returns)
{
    const std::string path = dir.file("t2-ui.log");
    ui_log_configure(true, path, 524288);
    log_printf("ui: one\n");
    std::string file = temp_dir::read(path);
    ASSERT_EQ(file.size(), strlen("00/00 00:00:00.000 ui: one\n")) << file;
    EXPECT_EQ(file.substr(file.size() - 9), " ui: one\n");
    log_printf("TEST: %d, %d", 50, 0);
    file = temp_dir::read(path);
    EXPECT_EQ(file.substr(file.size() - 12), " TEST: 50, 0") << file;
}

TEST_F(ui_log, with_logging_off_only_the_history_fills)
{
    const std::string path = dir.file("t2-ui.log");
    ui_log_configure(false, path, 524288);
    log_printf("net: one\n");
    EXPECT_EQ(newest(), "net: one\n");
    EXPECT_FALSE(temp_dir::exists(path));

    // Before the settings are loaded there is no file to write either.
    ui_log_configure(true, "", 524288);
    log_printf("net: two\n");
    EXPECT_EQ(newest(), "net: two\n");
}

// With a rotate size of 0 every 16th write moves the file aside; the next
// write starts a new one.
TEST_F(ui_log, the_file_moves_aside_on_every_16th_write)
{
    const std::string path = dir.file("t2-ui.log");
    ui_log_configure(true, path, 0);
    // Where the process-wide write count stands is not known: write until
    // the first move, then count.
    for (int i = 0; i < 16 && !temp_dir::exists(path + ".old"); i++)
        log_print_raw("a%d\n", i);
    ASSERT_TRUE(temp_dir::exists(path + ".old"));
    EXPECT_FALSE(temp_dir::exists(path));
    for (int i = 0; i < 15; i++)
        log_print_raw("b%d\n", i);
    EXPECT_EQ(temp_dir::read(path).size(), 15u * 3 + 5);   // b0..b9, b10..b14
    log_print_raw("b15\n");
    EXPECT_FALSE(temp_dir::exists(path));
    std::string old = temp_dir::read(path + ".old");
    EXPECT_EQ(old.substr(0, 3), "b0\n");
    EXPECT_EQ(old.substr(old.size() - 4), "b15\n");
}

// The 65th write replaces the oldest.
TEST_F(ui_log, the_history_keeps_the_last_64_writes)
{
    for (int i = 0; i < 66; i++)
        log_print_raw("w%d\n", i);
    const log_history& h = ui_log_history();
    ASSERT_EQ(h.size(), log_history::capacity);
    EXPECT_STREQ(h.entry(0), "w2\n");
    EXPECT_STREQ(h.entry(63), "w65\n");
}

// A run that must leave nothing behind takes its log file away only when it
// created it: an earlier run's log, or a file that took the log's place,
// stays.
TEST_F(ui_log, only_a_log_file_this_process_created_is_removed)
{
    const struct {
        const char* name;
        bool there_before;
        bool replaced;
        bool removed;
    } cases[] = {
        {"created here", false, false, true},
        {"an earlier run's", true, false, false},
        {"another file in its place", false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("t2-ui-" + std::to_string(n++) + ".log");
        if (c.there_before)
            temp_dir::write(path, "earlier\n");
        ui_log_configure(true, path, 524288);
        log_printf("sys: one\n");
        if (c.replaced) {
            temp_dir::write(path + ".new", "theirs\n");
            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        }
        EXPECT_EQ(ui_log_remove_own_file(), c.removed);
        EXPECT_EQ(temp_dir::exists(path), !c.removed);
        // Logging to the file has ended.
        log_printf("sys: two\n");
        if (!c.removed) {
            EXPECT_EQ(temp_dir::read(path).find("sys: two"), std::string::npos);
        }
    }
}
