#pragma once

// A run of the self-diagnosis: its tests in order, one row and one record
// each, and the diag_cb through which the running test reports. The window
// shows the run through diag_view; the run itself draws nothing, so it is
// tested without a display.
//
// GUI thread only. A synchronous test finishes inside its run, and a
// finish that lets the run go on starts the next test from within itself,
// so a chain of synchronous tests nests one call level per test.

#include "client2/ui/diagnosis/diag_report.h"
#include "client2/ui/diagnosis/diag_test.h"

#include <memory>
#include <string>
#include <vector>

// What the run asks of the window that shows it.
class diag_view {
public:
    virtual ~diag_view() = default;
    virtual void clear_rows() = 0;
    // A row at the end of the result list, with empty texts and the icon of
    // the running test.
    virtual void add_row() = 0;
    // A text that the running test may still replace (its name, its
    // progress); the window may cut it.
    virtual void set_text(int row, int column, const std::string& text) = 0;
    // The row's final text, which the window shows whole.
    virtual void set_final_text(int row, int column, const std::string& text) = 0;
    virtual void set_icon(int row, uint32_t code) = 0;
    // Makes the cell a link cell that stands for `link` and repaints it.
    virtual void set_link(int row, int column, const std::string& link) = 0;
    // Dispatches every waiting event of the window system.
    virtual void pump() = 0;
    // Waits `ms` with the window painted (nothing at 0).
    virtual void pause(uint32_t ms) = 0;
    // The run began (Start and Exit disabled, Summary hidden) or ended
    // (Start and Exit enabled, Summary shown).
    virtual void on_running(bool running) = 0;
};

class diag_run final : public diag_cb {
public:
    explicit diag_run(diag_view& view) : view_(view) {}
    ~diag_run() override;
    diag_run(const diag_run&) = delete;
    diag_run& operator=(const diag_run&) = delete;

    // Appends a test; the run owns it. Tests are added before a run.
    void add(std::unique_ptr<DiagTestBase> test);
    // Runs every test from the first; ignored while a run is under way.
    void start();

    bool running() const { return running_; }
    size_t test_count() const { return tests_.size(); }
    const std::vector<diag_record>& records() const { return records_; }
    std::string report() const { return build_report(records_); }

    void set_name(const std::string& name) override;
    void set_progress(const std::string& text) override;
    void finish(const std::string& info, const std::string& details, bool go_on) override;
    void set_result(uint32_t code) override;

    // The pauses after each progress text and each finished test, which keep
    // the texts readable; the tests shorten them.
    uint32_t progress_pause_ms = 100;
    uint32_t finish_pause_ms = 300;

private:
    void run_next();
    void end();
    // True while a test runs; a report outside a run is logged and dropped.
    bool reporting(const char* what) const;

    diag_view& view_;
    std::vector<std::unique_ptr<DiagTestBase>> tests_;
    std::vector<diag_record> records_;
    // The running test, its row and its record.
    size_t current_ = 0;
    bool running_ = false;
};
