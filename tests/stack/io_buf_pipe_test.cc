/*
 * Checks a pipe that queues what the pipe below does not take, up to a fixed number of bytes. A
 * write goes straight down while nothing is queued and joins the backlog otherwise; readiness from
 * below drains the backlog in order. The user hears the first readiness when the backlog is empty,
 * and in these tests hears it again after room or drained has answered no.
 */
#include "stack/io_buf_pipe.h"

#include <gtest/gtest.h>

#include "pipe_test_util.h"

namespace {

struct buffering : ::testing::Test {
    static constexpr uint32_t limit = 1000;
    fake_pipe lower;
    recorder user;
    buf_pipe* top = buf_pipe_create(&lower, limit);
    void SetUp() override { top->open(&user); }
    void TearDown() override
    {
        if (top)
            top->close();
        EXPECT_EQ(lower.closes, 1);
        expect_no_live_pipes();
    }
};

} // namespace

TEST_F(buffering, overflow_reports_the_size_and_the_pipe_keeps_working)
{
    // With 990 bytes queued, 20 more would make 1010, which is the size in the report. The refused
    // bytes add nothing to the backlog, so the next 10 fit exactly.
    lower.budget = 0;
    bytes a(limit - 10, 'a');
    EXPECT_EQ(top->write(a), static_cast<int32_t>(limit - 10));
    bytes b(20, 'b');
    EXPECT_EQ(top->write(b), 0);
    EXPECT_EQ(user.reports(), std::vector<std::string>{"error:overflow:" + std::to_string(limit + 10)});
    EXPECT_EQ(top->backlog(), limit - 10u) << "the backlog is unchanged";

    bytes c(10, 'c');
    EXPECT_EQ(top->write(c), 10) << "what fits is still taken";
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, bytes(limit - 10, 'a') + bytes(10, 'c'));
}

TEST_F(buffering, order_is_kept_and_readiness_comes_once)
{
    // "ab" goes down and "cd" is queued. Sending "ef" directly would put it ahead of "cd" on the
    // wire.
    lower.budget = 2;
    bytes a = "abcd";
    EXPECT_EQ(top->write(a), 4);
    lower.take_all();
    bytes b = "ef";
    EXPECT_EQ(top->write(b), 2) << "queued behind the backlog though the pipe below could take it";
    EXPECT_EQ(lower.wire, "ab");

    // Only c moves on this readiness; d, e and f keep the first report to the user waiting.
    lower.budget = 1;
    lower.ready();
    EXPECT_EQ(user.count("ready"), 0) << "not while bytes still wait";
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, "abcdef");
    EXPECT_EQ(user.count("ready"), 1);

    lower.budget = 0;
    bytes c = "gh";
    top->write(c);
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, "abcdefgh");
    EXPECT_EQ(user.count("ready"), 1) << "later readiness drains but is not passed up";

    top->pause();
    top->resume();
    EXPECT_EQ(user.count("ready"), 1);
}

TEST_F(buffering, writes_while_paused_wait_and_resume_gives_the_first_readiness)
{
    // The lower pipe is never made ready here, so resume itself has to send the queue and then
    // report readiness.
    top->pause();
    bytes a = "held";
    EXPECT_EQ(top->write(a), 4);
    EXPECT_EQ(lower.wire, "");
    top->resume();
    EXPECT_EQ(lower.wire, "held");
    EXPECT_EQ(user.count("ready"), 1);
}

// The user normally closes the stack in its error report; the pipe must
// survive until `write` returns.
TEST_F(buffering, closing_in_the_overflow_report)
{
    lower.budget = 0;
    user.then = [&](const std::string& e) {
        if (e.rfind("error", 0) == 0) {
            top->close();
            // Clearing top keeps TearDown from closing the pipe a second time; its check for one
            // lower close then covers this one.
            top = nullptr;
        }
    };
    bytes big(limit + 1, 'x');
    EXPECT_EQ(top->write(big), 0);
    EXPECT_EQ(buf_pipe_gauge.current.load(), 0);
}

TEST_F(buffering, a_dead_pipe_takes_nothing)
{
    lower.ready();
    lower.cb->on_io_close();
    // A live pipe would queue these four bytes at budget 0 and return 4. Getting 0 shows that a
    // dead pipe does not fall back to its backlog.
    lower.budget = 0;
    bytes m = "gone";
    EXPECT_EQ(top->write(m), 0);
    EXPECT_EQ(top->backlog(), 0u);
}

// A writer that may skip a message asks first; what room promises, write
// then takes without an overflow.
TEST_F(buffering, room_counts_the_backlog_against_the_limit)
{
    lower.budget = 0;
    EXPECT_TRUE(top->room(limit));
    EXPECT_FALSE(top->room(limit + 1));
    // The 900 bytes queued leave exactly 100, the edge that both room and write must agree on.
    bytes a(limit - 100, 'a');
    ASSERT_EQ(top->write(a), static_cast<int32_t>(limit - 100));
    EXPECT_TRUE(top->room(100));
    EXPECT_FALSE(top->room(101));
    bytes b(100, 'b');
    EXPECT_EQ(top->write(b), 100);
    EXPECT_TRUE(user.reports().empty());

    lower.take_all();
    lower.ready();
    EXPECT_TRUE(top->room(limit)) << "the backlog drained";
}

// A writer that was told no hears once that the backlog has drained, and
// only then; one that was never refused hears nothing more.
TEST_F(buffering, readiness_comes_again_after_a_refused_room)
{
    lower.ready();
    ASSERT_EQ(user.count("ready"), 1);
    lower.budget = 0;
    // Filling the backlog to the limit is not a refusal, so draining it owes the user nothing.
    bytes a(limit, 'a');
    ASSERT_EQ(top->write(a), static_cast<int32_t>(limit));
    lower.take_all();
    lower.ready();
    EXPECT_EQ(user.count("ready"), 1) << "no one was refused";

    lower.budget = 0;
    bytes b(limit / 2, 'b');
    ASSERT_EQ(top->write(b), static_cast<int32_t>(limit / 2));
    // This no creates the debt: 500 queued and 1000 asked for is over the limit. The next
    // readiness leaves 490 bytes behind, so the debt is paid only at the full drain.
    EXPECT_FALSE(top->room(limit));
    lower.budget = 10;
    lower.ready();
    EXPECT_EQ(user.count("ready"), 1) << "not while bytes still wait";
    lower.take_all();
    lower.ready();
    EXPECT_EQ(user.count("ready"), 2);
    lower.ready();
    EXPECT_EQ(user.count("ready"), 2) << "once per refusal";
}

// A writer that must know what reached the system writes only into a
// drained stack: nothing in the backlog, nothing held below, not paused.
// After a no it hears once that all of it has gone, and only then.
TEST_F(buffering, drained_means_nothing_waits_here_or_below)
{
    lower.ready();
    ASSERT_EQ(user.count("ready"), 1);
    EXPECT_TRUE(top->drained());
    // The backlog here is empty, so the no can come only from asking the lower pipe as well.
    lower.holding = true;
    EXPECT_FALSE(top->drained()) << "the pipe below still holds a write";
    lower.holding = false;
    lower.ready();
    EXPECT_EQ(user.count("ready"), 2) << "owed after the no";
    EXPECT_TRUE(top->drained());

    // "abc" goes down and "def" waits. The budget of 2 below moves "de", and f alone still holds
    // the readiness back.
    lower.budget = 3;
    bytes a = "abcdef";
    ASSERT_EQ(top->write(a), 6);
    EXPECT_FALSE(top->drained());
    lower.budget = 2;
    lower.ready();
    EXPECT_EQ(user.count("ready"), 2) << "not while bytes still wait";
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, "abcdef");
    EXPECT_EQ(user.count("ready"), 3);
    EXPECT_TRUE(top->drained());

    // The no given while paused is answered by resume itself, with no readiness from below in
    // between.
    top->pause();
    EXPECT_FALSE(top->drained()) << "a paused pipe writes nothing through";
    top->resume();
    EXPECT_EQ(user.count("ready"), 4);
    EXPECT_TRUE(top->drained());

    lower.cb->on_io_close();
    EXPECT_FALSE(top->drained()) << "a dead pipe never drains";
}
