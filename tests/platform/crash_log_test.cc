#include "platform/crash_log.h"

#include <csignal>
#include <gtest/gtest.h>
#include <fstream>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace {

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

// Runs the child's failure in a fresh folder; returns the crash.log text and
// the signal that ended the child (0 when it exited).
std::string crash_child(const std::string& how, int& signal, const std::string& folder_name = "",
                        const std::string& program = test_paths::platform_child)
{
    temp_dir dir;
    std::string folder = folder_name.empty() ? dir.path() : dir.file(folder_name);
    int status = run_child({program, "crash", folder, how});
    EXPECT_NE(status, -1);
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
    return temp_dir::read(folder + "/crash.log");
}

} // namespace

TEST(crash_log, each_failure_leaves_one_record_and_ends_by_its_signal)
{
    struct row {
        const char* how;
        int signal;
        const char* error;
    } rows[] = {
        {"segv", SIGSEGV, "[error]\nSIGSEGV (code 1) at 0x0000000000000000\n\n"},
        {"abort", SIGABRT, "[error]\nSIGABRT\n\n"},
        {"terminate", SIGABRT, "[error]\nterminate\n\n"},
        {"pure", SIGABRT, "[error]\npure virtual call\n\n"},
        {"fpe", SIGFPE, "[error]\nSIGFPE (code 1) at 0x"},
        // Both need the alternate stack: the thread's own stack is used up.
        {"overflow", SIGSEGV, "[error]\nSIGSEGV (code "},
        {"thread-overflow", SIGSEGV, "[error]\nSIGSEGV (code "},
    };
    for (auto& r : rows) {
        int sig = 0;
        std::string log = crash_child(r.how, sig);
        EXPECT_EQ(sig, r.signal) << r.how;
        EXPECT_EQ(count_of(log, "[date/time]\n"), 1u) << r.how << "\n" << log;
        EXPECT_EQ(log.rfind("[date/time]\n", 0), 0u) << r.how;
        EXPECT_NE(log.find("\n\n[version]\nLinux "), std::string::npos) << r.how;
        EXPECT_NE(log.find("\nTarnell linux-2.3.1.0\n\n[error]\n"), std::string::npos) << r.how;
        EXPECT_NE(log.find(r.error), std::string::npos) << r.how << "\n" << log;
        EXPECT_NE(log.find("\n\n[stack]\nBase: 0x"), std::string::npos) << r.how;
        EXPECT_NE(log.find(" -> "), std::string::npos) << r.how;
        // Without an extra hook the stack lines run straight into the end mark.
        ASSERT_GE(log.size(), 11u);
        EXPECT_EQ(log.substr(log.size() - 11), ")\n\n[/eof]\n\n") << r.how;
        EXPECT_EQ(count_of(log, "[/eof]"), 1u) << r.how;
    }
}

TEST(crash_log, date_line_reads_as_local_time)
{
    int sig = 0;
    std::string log = crash_child("abort", sig);
    // "[date/time]\nMM/DD/YYYY hh:mm:ss.mmm\n"
    ASSERT_GT(log.size(), 36u);
    std::string line = log.substr(12, 23);
    const char* shape = "00/00/0000 00:00:00.000";
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_EQ(isdigit(static_cast<unsigned char>(line[i])) != 0, shape[i] == '0') << line;
    EXPECT_EQ(log[35], '\n');
}

TEST(crash_log, a_second_failure_writes_no_second_record)
{
    int sig = 0;
    std::string log = crash_child("twice", sig);
#ifndef __SANITIZE_ADDRESS__
    // Without a record of its own the fault goes to the handler before ours:
    // the default here, the sanitizer's own report in a sanitizer build.
    EXPECT_EQ(sig, SIGSEGV);
#endif
    EXPECT_EQ(count_of(log, "[/eof]"), 1u);
    EXPECT_NE(log.find("[error]\nfirst\n"), std::string::npos);
    EXPECT_EQ(log.find("second"), std::string::npos);
    EXPECT_EQ(log.find("SIGSEGV"), std::string::npos);
}

TEST(crash_log, extra_hook_follows_the_stack)
{
    int sig = 0;
    std::string log = crash_child("hook", sig);
    EXPECT_EQ(sig, SIGSEGV);
    size_t hook = log.find("\n\n[log history]\nline one\n\n[/eof]\n\n");
    ASSERT_NE(hook, std::string::npos) << log;
    EXPECT_GT(hook, log.find("[stack]\n"));
}

TEST(crash_log, without_a_folder_the_process_still_dies_by_its_signal)
{
    int sig = 0;
    std::string log = crash_child("segv", sig, "missing/folder");
#ifndef __SANITIZE_ADDRESS__
    EXPECT_EQ(sig, SIGSEGV);
#endif
    EXPECT_EQ(log, "");
}

// The child's own debug information gives its frames their function, source
// file and line; a copy stripped of it gets the stack lines without them.
TEST(crash_log, stack_lines_name_source_file_and_line_from_the_debug_information)
{
    std::string source = std::string(test_paths::source_dir) + "/tests/platform/platform_child.cc";
    std::ifstream in(source);
    std::string text;
    int store_line = 0;
    for (int n = 1; std::getline(in, text); ++n)
        if (text.find("void segv() { *g_null = 1; }") != std::string::npos)
            store_line = n;
    ASSERT_GT(store_line, 0) << source;

    int sig = 0;
    std::string log = crash_child("segv", sig);
    EXPECT_EQ(sig, SIGSEGV);
    std::string where = "segv()+0x";
    size_t frame = log.find(where);
    ASSERT_NE(frame, std::string::npos) << log;
    std::string line = log.substr(frame, log.find('\n', frame) - frame);
    // The compiler cache shares objects between clones, so the folder that the
    // debug information names is whichever clone compiled the file first: the
    // path is checked from the source tree down.
    std::string tail = "/tests/platform/platform_child.cc:" + std::to_string(store_line) + ")";
    EXPECT_NE(line.find(") (/"), std::string::npos) << log;
    EXPECT_NE(line.find(tail), std::string::npos) << log;
    // The frame that called it, main, has its line too.
    EXPECT_NE(log.find(" (main+0x"), std::string::npos) << log;
    EXPECT_NE(log.find("platform_child.cc:", log.find(" (main+0x")), std::string::npos) << log;

    temp_dir dir;
    std::string stripped = dir.file("platform_child");
    std::string out;
    ASSERT_TRUE(run_tool({"strip", "--strip-debug", "-o", stripped, test_paths::platform_child}, "", out));
    log = crash_child("segv", sig, "", stripped);
    EXPECT_EQ(sig, SIGSEGV);
    EXPECT_NE(log.find("\n\n[stack]\nBase: 0x"), std::string::npos) << log;
    EXPECT_NE(log.find(" -> " + stripped + " (main+0x"), std::string::npos) << log;
    // Its own frames read as without the lines (the C library's may have
    // them, from the system's debug files).
    for (size_t at = log.find(" -> " + stripped); at != std::string::npos; at = log.find(" -> " + stripped, at + 1))
        EXPECT_EQ(log.substr(at, log.find('\n', at) - at).find(") ("), std::string::npos) << log;
}
