#include "client2/engine/win32/engine_log.h"

#include <gtest/gtest.h>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/thread_id.h"
#include "support/temp_dir.h"

namespace {

std::string g_printed;

// Length of a leading "MM/DD hh:mm:ss.mmm [tid] " with its thread id, or 0.
size_t prefix_length(const std::string& s, int& tid)
{
    const char* shape = "00/00 00:00:00.000 [";
    size_t i = 0;
    for (; shape[i]; ++i) {
        if (i >= s.size() || (shape[i] == '0' ? !isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]))
            return 0;
    }
    size_t digits = i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    if (i - digits < 4 || s.compare(i, 2, "] ") != 0)
        return 0;
    tid = std::stoi(s.substr(digits, i - digits));
    return i + 2;
}

int capture_printer(const char* format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    g_printed += buf;
    return n;
}

// Installs the engine's hooks for one test and puts the defaults back.
class engine_log : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_sink = log_get_sink();
        old_prefix = log_get_prefix();
        log_set_sink(log_sink_engine);
        log_set_lock(log_lock_engine, log_unlock_engine);
    }
    void TearDown() override
    {
        log_sink_engine_configure(false, "", 4 << 20);
        log_set_lock(nullptr, nullptr);
        log_set_prefix(old_prefix);
        log_set_sink(old_sink);
    }

    std::vector<std::string> history() const
    {
        std::vector<std::string> h;
        auto& ring = engine_log_history();
        for (uint32_t i = 0; i < ring.size(); ++i)
            h.push_back(ring.entry(i));
        return h;
    }

    log_sink_hook old_sink;
    log_prefix_hook old_prefix;
    temp_dir dir;
};

} // namespace

TEST_F(engine_log, prefix_has_local_time_and_thread_id)
{
    g_printed.clear();
    int n = log_prefix_engine(capture_printer);
    EXPECT_EQ(n, int(g_printed.size()));
    int tid = 0;
    EXPECT_EQ(prefix_length(g_printed, tid), g_printed.size()) << g_printed;
    EXPECT_EQ(tid, os_thread_id());
}

TEST_F(engine_log, history_keeps_the_last_64_writes_cut_to_255)
{
    for (int i = 0; i < 70; ++i)
        log_printf("sys: line %d\n", i);
    std::string long_text(300, 'x');
    log_printf("%s\n", long_text.c_str());
    auto h = history();
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h[0], "sys: line 7\n");
    EXPECT_EQ(h[62], "sys: line 69\n");
    EXPECT_EQ(h[63], long_text.substr(0, 255));
}

TEST_F(engine_log, file_gets_whole_writes_and_rotates_on_every_16th)
{
    std::string file = dir.file("engine.log");
    std::string old = file + ".old";
    temp_dir::write(old, "older");
    log_sink_engine_configure(true, file, 100);
    std::string long_text(300, 'y');
    log_printf("%s\n", long_text.c_str());
    EXPECT_EQ(temp_dir::read(file), long_text + "\n");
    // The file is past the rotate size from now on, but only every 16th
    // write moves it. The count is the process's, so the first move comes
    // within 16 writes; the next one exactly 16 writes later.
    int writes = 1;
    while (temp_dir::read(old) == "older") {
        log_printf("sys: %d %s\n", writes, long_text.c_str());
        ++writes;
        ASSERT_LE(writes, 17);
    }
    std::string first_move = temp_dir::read(old);
    int more = 0;
    while (temp_dir::read(old) == first_move) {
        log_printf("sys: %d %s\n", writes + more, long_text.c_str());
        ++more;
        ASSERT_LE(more, 32);
    }
    EXPECT_EQ(more, 16);
    EXPECT_FALSE(temp_dir::exists(file));
    log_printf("sys: after\n");
    EXPECT_EQ(temp_dir::read(file), "sys: after\n");

    // Off or without a file name, nothing is written.
    log_sink_engine_configure(false, file, 100);
    log_printf("sys: not in the file\n");
    log_sink_engine_configure(true, "", 100);
    log_printf("sys: nowhere\n");
    EXPECT_EQ(temp_dir::read(file), "sys: after\n");
}

// Another member's nickname or a network's name is text from outside: in
// the log its control characters are escaped, so that it can neither drive
// the terminal of whoever reads the log nor forge a line of it (a line
// break inside one write continues on a line that starts with a tab).
TEST_F(engine_log, texts_from_outside_cannot_drive_the_terminal_or_forge_a_line)
{
    std::string file = dir.file("engine.log");
    log_sink_engine_configure(true, file, uint64_t(1) << 40);
    const struct {
        std::string nick;
        const char* logged;
    } rows[] = {
        {"plain caf\xc3\xa9", "ses: nick 'plain caf\xc3\xa9'\n"},
        {"evil\x1b[31mred\x07", "ses: nick 'evil\\x1b[31mred\\x07'\n"},
        {"a\r\n01/01 00:00:00.000 [0001] ses: logged out", "ses: nick 'a\\x0d\n\t01/01 00:00:00.000 [0001] ses: logged out'\n"},
        {"\x9b" "2J \xc2\x9b back\\slash", "ses: nick '\\x9b2J \\u009b back\\slash'\n"},
    };
    std::string want;
    for (const auto& r : rows) {
        log_printf("ses: nick '%s'\n", r.nick.c_str());
        want += r.logged;
        EXPECT_EQ(history().back(), r.logged);
    }
    // Long writes are escaped whole too.
    std::string long_nick = std::string(300, 'n') + "\x1b";
    log_printf("%s\n", long_nick.c_str());
    want += std::string(300, 'n') + "\\x1b\n";
    EXPECT_EQ(temp_dir::read(file), want);
}

TEST_F(engine_log, every_prefix_is_followed_by_its_own_message)
{
    std::string file = dir.file("threads.log");
    log_sink_engine_configure(true, file, uint64_t(1) << 40);
    log_set_prefix(log_prefix_engine);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                log_printf("tst: %d from %d\n", i, os_thread_id());
        });
    for (auto& t : threads)
        t.join();
    std::string text = temp_dir::read(file);
    size_t lines = 0, pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1, ++lines) {
        std::string l = text.substr(pos, nl - pos);
        int tid = 0;
        size_t n = prefix_length(l, tid);
        ASSERT_GT(n, 0u) << l;
        int i = -1, from = -1;
        ASSERT_EQ(sscanf(l.c_str() + n, "tst: %d from %d", &i, &from), 2) << l;
        EXPECT_EQ(from, tid) << l;
    }
    EXPECT_EQ(lines, 400u);
}

// Out of descriptors, the log can still say so: its file stays open
// between writes. (A file opened for every line could not be opened then,
// and the accept error of the control socket went unlogged.) In a child
// process, whose descriptors the test may use up.
TEST_F(engine_log, writes_go_on_when_descriptors_run_out)
{
    std::string file = dir.file("engine.log");
    log_sink_engine_configure(true, file, uint64_t(1) << 40);
    log_printf("sys: before\n");
    pid_t pid = fork();
    if (pid == 0) {
        rlimit lim{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
            _exit(10);
        while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        if (errno != EMFILE)
            _exit(11);
        log_printf("sys: out of descriptors\n");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(temp_dir::read(file), "sys: before\nsys: out of descriptors\n");
}
