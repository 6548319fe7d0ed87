/*
 * Puts the all-or-nothing pipe between a scripted lower pipe and a recording user. Each test sets
 * how many bytes the lower pipe will take, writes at the top, raises readiness from below and
 * compares the wire and the user's events. A write is either accepted whole, with the unsent tail
 * kept for a later readiness, or answered with 0. The fixture closes the pipe after the test body.
 */
#include "stack/io_afw_pipe.h"

#include <gtest/gtest.h>

#include "pipe_test_util.h"

namespace {

struct all_or_nothing : ::testing::Test {
    fake_pipe lower;
    recorder user;
    afw_pipe* top = afw_pipe_create(&lower);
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

TEST_F(all_or_nothing, a_remainder_is_sent_later_and_holds_back_further_writes)
{
    lower.budget = 0;
    lower.ready(); // the connection came up
    EXPECT_EQ(user.reports(), std::vector<std::string>{"ready"});

    lower.take_all();
    bytes a = "whole";
    EXPECT_EQ(top->write(a), 5);
    EXPECT_EQ(lower.wire, "whole");

    // Three bytes go down at once and 3456789 stays behind. The budget of 4 then moves 3456, and
    // 789 waits for the last readiness.
    lower.budget = 3;
    bytes b = "0123456789";
    EXPECT_EQ(top->write(b), 10) << "taken whole, the rest kept";
    bytes c = "next";
    EXPECT_EQ(top->write(c), 0) << "refused while a remainder waits";

    lower.budget = 4;
    lower.ready();
    EXPECT_EQ(lower.wire, "whole0123456");
    EXPECT_EQ(user.count("ready"), 1) << "no readiness while bytes still wait";
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, "whole0123456789");
    EXPECT_EQ(user.count("ready"), 2);
    EXPECT_EQ(top->write(c), 4);
}

TEST_F(all_or_nothing, the_first_readiness_goes_up_before_any_remainder)
{
    // Written before the connection is up: "ea" goes down and "rly" waits. The first readiness
    // only passes up, even though the lower pipe would now take the tail.
    lower.budget = 2;
    bytes early = "early";
    EXPECT_EQ(top->write(early), 5);
    lower.take_all();
    lower.ready();
    EXPECT_EQ(lower.wire, "ea");
    EXPECT_EQ(user.count("ready"), 1);
    lower.ready();
    EXPECT_EQ(lower.wire, "early");
}

TEST_F(all_or_nothing, resume_reports_readiness_only_with_nothing_waiting)
{
    lower.ready();
    top->pause();
    top->resume();
    EXPECT_EQ(user.count("ready"), 2);
    EXPECT_EQ(lower.pauses, 1);
    EXPECT_EQ(lower.resumes, 1);

    lower.budget = 1;
    bytes m = "xy";
    top->write(m);
    top->pause();
    top->resume();
    EXPECT_EQ(user.count("ready"), 2);
}

// A pipe whose connection failed must not claim to have taken a write.
TEST_F(all_or_nothing, a_dead_pipe_takes_nothing)
{
    lower.ready();
    lower.cb->on_io_error("recv", 104);
    bytes m = "lost?";
    EXPECT_EQ(top->write(m), 0);

    // The failure reported from inside the write below, with the user closing
    // the stack in its report: the write takes nothing and nothing breaks.
    fake_pipe lower2;
    recorder user2;
    afw_pipe* p = afw_pipe_create(&lower2);
    p->open(&user2);
    lower2.ready();
    lower2.budget = 0;
    // The hook runs during the lower write, so the error and the user's close both nest inside
    // p->write. The pipe object has to last until that call returns.
    lower2.on_write = [&] { lower2.cb->on_io_error("send", 32); };
    user2.then = [&](const std::string& e) {
        if (e.rfind("error", 0) == 0)
            p->close();
    };
    EXPECT_EQ(p->write(m), 0);
    EXPECT_EQ(user2.reports(), (std::vector<std::string>{"ready", "error:send:32"}));
}
