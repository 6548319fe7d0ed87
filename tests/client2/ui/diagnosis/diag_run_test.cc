// A run of the self-diagnosis without a window: the rows and texts it asks
// the view for, the pumps and pauses, the records, and the run ending after
// the last test or a test that stops it.

#include "client2/ui/diagnosis/diag_run.h"

#include "client2/ui/text/lng.h"
#include "../diag_fake_tests.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records what the run asks of the view, one line a call.
struct recording_view : diag_view {
    std::vector<std::string> calls;
    std::function<void()> on_pump;

    void clear_rows() override { calls.push_back("clear"); }
    void add_row() override { calls.push_back("row"); }
    void set_text(int row, int column, const std::string& text) override
    {
        calls.push_back("text " + std::to_string(row) + "," + std::to_string(column) + " " + text);
    }
    void set_final_text(int row, int column, const std::string& text) override
    {
        calls.push_back("final " + std::to_string(row) + "," + std::to_string(column) + " " + text);
    }
    void set_icon(int row, uint32_t code) override
    {
        calls.push_back("icon " + std::to_string(row) + " " + std::to_string(code));
    }
    void set_link(int row, int column, const std::string& link) override
    {
        calls.push_back("link " + std::to_string(row) + "," + std::to_string(column) + " " + link);
    }
    void pump() override
    {
        calls.push_back("pump");
        if (on_pump)
            on_pump();
    }
    void pause(uint32_t ms) override { calls.push_back("pause " + std::to_string(ms)); }
    void on_running(bool running) override { calls.push_back(running ? "running" : "idle"); }
};

struct diag_run_test : ::testing::Test {
    recording_view view;
    diag_run run{view};

    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        run.progress_pause_ms = 0;
        run.finish_pause_ms = 0;
    }
    template <class T, class... A>
    T* add(A&&... args)
    {
        auto t = std::make_unique<T>(&run, std::forward<A>(args)...);
        T* raw = t.get();
        run.add(std::move(t));
        return raw;
    }
};

} // namespace

TEST_F(diag_run_test, a_run_reports_every_test_in_its_row)
{
    run.progress_pause_ms = 100;
    run.finish_pause_ms = 300;
    add<scripted_test>("first", DIAG_green);
    add<scripted_test>("second", DIAG_yellow, "line 1\nline 2");
    run.start();
    EXPECT_FALSE(run.running());
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "running", "clear",
                              "row", "text 0,1 first", "pump", "text 0,2 working", "pump", "pause 100",
                              "icon 0 0", "pump", "final 0,2 first done", "pump", "pause 300",
                              "row", "text 1,1 second", "pump", "text 1,2 working", "pump", "pause 100",
                              "icon 1 1", "pump", "final 1,2 second done", "text 1,3 Details",
                              "link 1,3 line 1\nline 2", "pump", "pause 300",
                              "idle",
                          }));
    ASSERT_EQ(run.records().size(), 2u);
    EXPECT_EQ(run.records()[1].name, "second");
    EXPECT_EQ(run.records()[1].info, "second done");
    EXPECT_EQ(run.records()[1].details, "line 1\nline 2");
    EXPECT_EQ(run.records()[1].code, DIAG_yellow);
}

TEST_F(diag_run_test, a_test_that_stops_the_run_leaves_the_rest_unrun)
{
    auto* first = add<scripted_test>("first", DIAG_green);
    auto* second = add<scripted_test>("second", DIAG_red, "why", false);
    auto* third = add<scripted_test>("third", DIAG_green);
    run.start();
    EXPECT_FALSE(run.running());
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 1);
    EXPECT_EQ(third->runs, 0);
    // Two rows only, and the run ended after the second test's finish.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "row"), 2);
    EXPECT_EQ(view.calls.back(), "idle");

    const std::string report = run.report();
    size_t a = report.find("Test name: first\t\tResult: [GREEN] -> first done\n");
    size_t b = report.find("Test name: second\t\tResult: [RED] -> second done\nDetails: \n\nwhy");
    // The test the run did not reach is named, and worded as not run.
    EXPECT_EQ(run.records()[2].name, "third");
    size_t c = report.find("Test name: third\t\tResult: [not run] -> \n");
    EXPECT_NE(a, std::string::npos) << report;
    EXPECT_LT(a, b) << report;
    EXPECT_LT(b, c) << report;
    EXPECT_NE(c, std::string::npos) << report;

    // Another run starts over with the same tests, their levels reset.
    second->go_on = true;
    second->level = DIAG_green;
    view.calls.clear();
    run.start();
    EXPECT_EQ(view.calls[1], "clear");
    EXPECT_EQ(third->runs, 1);
    EXPECT_EQ(second->result_at_start, DIAG_green);
    EXPECT_EQ(run.records()[1].code, DIAG_green);
    EXPECT_EQ(run.records()[2].name, "third");
}

TEST_F(diag_run_test, an_asynchronous_test_holds_the_run_until_it_finishes)
{
    auto* waiting = add<waiting_test>();
    auto* after = add<scripted_test>("after", DIAG_green);
    run.start();
    EXPECT_TRUE(run.running());
    EXPECT_EQ(after->runs, 0);
    // Start is ignored while the run is under way.
    run.start();
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "clear"), 1);

    waiting->raise(DIAG_yellow);
    waiting->done(true);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(after->runs, 1);
    EXPECT_EQ(run.records()[0].code, DIAG_yellow);
    EXPECT_EQ(run.records()[0].info, "late");

    // A report after its run is dropped, not written into another row.
    view.calls.clear();
    waiting->done(true);
    waiting->cb->set_progress("stray");
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(run.records()[0].info, "late");
}

TEST_F(diag_run_test, the_pump_may_dispatch_events_in_the_middle_of_a_test)
{
    // A window event (here: Start again) arriving inside a pump changes
    // nothing of the run under way.
    add<scripted_test>("only", DIAG_green);
    int pumps = 0;
    view.on_pump = [&] {
        pumps++;
        run.start();
    };
    run.start();
    EXPECT_EQ(pumps, 4);
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "row"), 1);
    EXPECT_FALSE(run.running());
}
