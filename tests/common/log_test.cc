/*
 * Exercises the log's replaceable hooks: sink, prefix, lock and the one for failed checks.
 * log_capture collects what reaches the sink, while counters and a list here record which hooks
 * ran. A hook stays set until it is replaced, so each test that installs one puts back null or the
 * old value before it ends, or later tests would run with it.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

int g_prefix_calls;
// Writes through the printer it is handed, which is why the prefix reaches the sink as a write of
// its own.
int test_prefix(log_printer printer)
{
    ++g_prefix_calls;
    return printer("[p] ");
}

int g_locks, g_unlocks;
void test_lock() { ++g_locks; }
void test_unlock() { ++g_unlocks; }

} // namespace

TEST(log, prefix_and_message_are_separate_sink_writes)
{
    log_capture cap;
    g_prefix_calls = 0;
    log_set_prefix(test_prefix);
    log_printf("cfg: %s %d\n", "x", 3);
    log_set_prefix(nullptr);
    auto w = cap.writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "[p] ");
    EXPECT_EQ(w[1], "cfg: x 3\n");
    EXPECT_EQ(g_prefix_calls, 1);
}

TEST(log, raw_write_skips_the_prefix_but_takes_the_lock)
{
    log_capture cap;
    g_prefix_calls = g_locks = g_unlocks = 0;
    log_set_prefix(test_prefix);
    log_set_lock(test_lock, test_unlock);
    log_print_raw("\n");
    log_set_lock(nullptr, nullptr);
    log_set_prefix(nullptr);
    EXPECT_EQ(cap.writes(), std::vector<std::string>{"\n"});
    EXPECT_EQ(g_prefix_calls, 0);
    EXPECT_EQ(g_locks, 1);
    EXPECT_EQ(g_unlocks, 1);
}

TEST(log, empty_sink_logs_nothing_and_skips_the_prefix)
{
    // No log_capture here, as the sink itself is taken out; the old one is kept to be put back.
    log_sink_hook old = log_get_sink();
    g_prefix_calls = 0;
    log_set_prefix(test_prefix);
    log_set_sink(nullptr);
    log_printf("sys: silent\n");
    log_set_sink(old);
    log_set_prefix(nullptr);
    EXPECT_EQ(g_prefix_calls, 0);
}

TEST(log, assert_logs_and_goes_on)
{
    log_capture cap;
    int x = 1;
    // ASSERT yields the condition's value, so the caller can act on it; a true one leaves no line.
    bool ok = ASSERT(x == 2);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ASSERT(x == 1));
    auto t = cap.text();
    EXPECT_NE(t.find("assert x == 2 in "), std::string::npos);
    EXPECT_NE(t.find("log_test.cc:"), std::string::npos);
    EXPECT_EQ(t.find("x == 1"), std::string::npos);
}

namespace {

// What the hook was called with, and whether the check's log line was
// already written then.
std::vector<std::string> g_failed;
const log_capture* g_cap;
// Searches the captured text while the hook runs, so " logged" is appended only if the line was
// written before the call.
void record_failed(const char* expression, const char* file, int line)
{
    const bool logged = g_cap->text().find(std::string("assert ") + expression + " in ") != std::string::npos;
    g_failed.push_back(std::string(expression) + " " + file + ":" + std::to_string(line) + (logged ? " logged" : ""));
}

} // namespace

// A harness's hook sees each failed check after its log line, with its
// expression and place; without one the check only logs.
TEST(log, a_failed_assert_reaches_the_hook_after_its_line)
{
    log_capture cap;
    g_cap = &cap;
    g_failed.clear();
    log_set_assert_hook(record_failed);
    int x = 1;
    // Must stay directly above the ASSERT, whose line number it predicts.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(ASSERT(x == 2));
    EXPECT_TRUE(ASSERT(x == 1));
    log_assert_failed("0", "here.cc", 7);
    // g_cap points at a local, so the hook must be gone before cap is.
    log_set_assert_hook(nullptr);
    EXPECT_FALSE(ASSERT(x == 3));
    EXPECT_EQ(g_failed, (std::vector<std::string>{"x == 2 " + std::string(__FILE__) + ":" + std::to_string(line) + " logged",
                                                  "0 here.cc:7 logged"}));
    EXPECT_NE(cap.text().find("assert x == 3 in "), std::string::npos);
}
