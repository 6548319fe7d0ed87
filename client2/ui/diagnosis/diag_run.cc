/*
 * Drives the tests one after another and passes their reports on to the view and the records.
 * `current_` is at once the running test, its row and its record, so it moves on only in finish,
 * after the row is complete. Control goes from start to run_next, into the test, and back through
 * finish, which either starts the next test or ends the run.
 */
#include "client2/ui/diagnosis/diag_run.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "common/log.h"

namespace {

enum : int {
    COL_icon = 0,
    COL_name = 1,
    COL_info = 2,
    COL_details = 3,
};

} // namespace

// The tests go first: one that still listens must not outlive the view.
diag_run::~diag_run()
{
    tests_.clear();
}

void diag_run::add(std::unique_ptr<DiagTestBase> test)
{
    // records_ is sized once in start, so a test appended later in the run would have no record.
    if (running_) {
        log_printf("ui: self-diagnosis: a test added during a run is dropped\n");
        return;
    }
    tests_.push_back(std::move(test));
}

void diag_run::start()
{
    if (running_)
        return;
    running_ = true;
    view_.on_running(true);
    current_ = 0;
    view_.clear_rows();
    // Every test named from the start: one that the run does not reach
    // keeps its name and the code that words it "not run".
    records_.assign(tests_.size(), diag_record{});
    for (size_t i = 0; i < tests_.size(); ++i) {
        records_[i].name = tests_[i]->test_name();
        records_[i].code = diag_not_run;
    }
    run_next();
}

void diag_run::run_next()
{
    if (current_ >= tests_.size()) {
        end();
        return;
    }
    view_.add_row();
    DiagTestBase& t = *tests_[current_];
    // Tests are kept between runs, so the level left by an earlier run must be cleared.
    t.result = DIAG_green;
    // A synchronous test may have finished, and later tests run, by the time this returns; nothing
    // here relies on current_ afterwards.
    t.run();
}

void diag_run::end()
{
    running_ = false;
    view_.on_running(false);
}

bool diag_run::reporting(const char* what) const
{
    if (running_ && current_ < tests_.size())
        return true;
    log_printf("ui: self-diagnosis: %s outside a running test, dropped\n", what);
    return false;
}

void diag_run::set_name(const std::string& name)
{
    if (!reporting("set_name"))
        return;
    records_[current_].name = name;
    view_.set_text(int(current_), COL_name, name);
    view_.pump();
}

void diag_run::set_progress(const std::string& text)
{
    if (!reporting("set_progress"))
        return;
    view_.set_text(int(current_), COL_info, text);
    view_.pump();
    view_.pause(progress_pause_ms);
}

void diag_run::set_result(uint32_t code)
{
    if (!reporting("set_result"))
        return;
    // Replaces the "not run" code set by start; finish logs whatever code stands here, so a test
    // sets its result first.
    records_[current_].code = code;
    view_.set_icon(int(current_), code);
    view_.pump();
}

void diag_run::finish(const std::string& info, const std::string& details, bool go_on)
{
    if (!reporting("finish"))
        return;
    const int row = int(current_);
    view_.set_final_text(row, COL_info, info);
    records_[current_].details = details;
    records_[current_].info = info;
    log_printf("ui: self-diagnosis: [%s] %s, %s\n", records_[current_].name.c_str(),
               diag_result_word(records_[current_].code).c_str(), info.c_str());
    if (!details.empty()) {
        view_.set_text(row, COL_details, diag_text(IDS_DIAG_COL4));
        view_.set_link(row, COL_details, details);
    }
    view_.pump();
    view_.pause(finish_pause_ms);
    // Stopping here leaves the records of the later tests with their names and diag_not_run.
    if (!go_on) {
        end();
        return;
    }
    current_++;
    run_next();
}
