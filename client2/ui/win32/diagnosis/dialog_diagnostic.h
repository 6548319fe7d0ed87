#pragma once

// CDialogDiagnostic: the self-diagnosis window (template 652). It runs its
// tests one after another (diag_run) and shows a row per test: the result
// icon, the test's name, its progress or final text, and a "Details" link
// when the test left details. After a run, Summary shows the report in the
// details window, from which it can be saved. The window is its tests'
// diag_cb (it hands their reports to its run) and its list's link
// receiver; it knows nothing of what a test checks.
//
// Modes: DIAG_general waits for Start; DIAG_startup and DIAG_peer start the
// run by themselves when the window is shown. While a run is under way or
// the summary is open, the close box, Escape and Exit are refused and link
// clicks are ignored. A CxDialog without its skin: the window keeps the
// window manager's frame and the plain dialog behaviour. GUI thread only.
//
// The window's clock times its pauses and the tests that wait: by default
// the GUI thread's event loop; a test of the window gives one it steps.

#include "client2/ui/diagnosis/diag_clock.h"
#include "client2/ui/diagnosis/diag_run.h"
#include "client2/ui/win32/controls/cx_dialog.h"
#include "client2/ui/win32/controls/cx_layout.h"
#include "client2/ui/win32/controls/link_list_ctrl.h"

#include <QIcon>

#include <memory>

class QLabel;
class QPushButton;
class win32_peer;

enum : uint32_t {
    DIAG_general = 0,
    DIAG_startup = 1,
    DIAG_peer = 2,
};

class CDialogDiagnostic final : public CxDialog, public diag_cb, public CDialogLink_cb, private diag_view {
    Q_OBJECT
public:
    // With `add_default_tests` the window gets the Diagnostic Tool's tests:
    // the driver, the server connection, the networks, the tunnels and the
    // adapters. Without a `clock` the window times with its own real one;
    // a given clock outlives the window.
    CDialogDiagnostic(ui& u, QWidget* owner, bool add_default_tests, diag_clock* clock = nullptr);
    ~CDialogDiagnostic() override;

    // Appends a test, which the window then owns; before the window shows.
    void AddTest(std::unique_ptr<DiagTestBase> test);

    // Set by the caller before the window shows.
    uint32_t mode = DIAG_general;
    win32_peer* peer = nullptr;

    bool OnInitDialog() override;
    // Closing is refused while busy.
    void OnOK() override;
    void OnCancel() override;

    // The buttons' commands.
    void OnStart();
    void OnSummary();
    void OnExit();

    // A run is under way or the summary is open.
    bool busy() const { return run_.running() || summary_open_; }
    // The run, its records and its pauses (the tests set them to 0).
    diag_run& run() { return run_; }
    // What the window's tests time their waits with.
    diag_clock& clock() { return *clock_; }

    CLinkListCtrl* list() const { return list_; }
    QLabel* header() const { return header_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* exit_button() const { return exit_; }
    QPushButton* summary_button() const { return summary_; }

    void set_name(const std::string& name) override { run_.set_name(name); }
    void set_progress(const std::string& text) override { run_.set_progress(text); }
    void finish(const std::string& info, const std::string& details, bool go_on) override
    {
        run_.finish(info, details, go_on);
    }
    void set_result(uint32_t code) override { run_.set_result(code); }

    void on_link_click(const std::string& text) override;

    static constexpr int min_width = 350;
    static constexpr int min_height = 250;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void clear_rows() override;
    void add_row() override;
    void set_text(int row, int column, const std::string& text) override;
    void set_final_text(int row, int column, const std::string& text) override;
    void set_icon(int row, uint32_t code) override;
    void set_link(int row, int column, const std::string& link) override;
    void pump() override;
    void pause(uint32_t ms) override;
    void on_running(bool running) override;

    void set_header(const std::string& text);

    // Before the run: its tests' timers go first.
    std::unique_ptr<diag_clock> own_clock_;
    diag_clock* clock_;
    diag_run run_{*this};
    CxLayout layout_{this};
    bool summary_open_ = false;
    QIcon icons_[4];
    CLinkListCtrl* list_ = nullptr;
    QLabel* header_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* summary_ = nullptr;
};
