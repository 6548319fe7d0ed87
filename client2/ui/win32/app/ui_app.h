#pragma once

// The program's application object.
//
// CUiApp::InitInstance reads the command line, finds the program and
// settings folders, loads the language file, the settings and the state,
// makes sure only one copy runs, shows the start-up window, starts the
// worker thread (event_loop_thread.h) and waits for the engine link; only a
// ready link lets the program go on to its event loop. ExitInstance stops
// and joins the worker, saves the settings and the state and only then
// releases the single-instance lock, so that a copy started meanwhile
// leaves the saves alone.
//
// The worker's notices reach the GUI thread as events posted to the main
// window (ui_post_event); the main window (dialog_main.h) hands the link's
// kinds to do_message, and restores itself or ends the program for the
// named events.

#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/ui_command_line.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/win32/main_window/ui_post_event.h"
#include "platform/file.h"
#include "platform/named_event.h"


#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CDialogMain;
class CUiApp;
class browser_login_worker;
class main_dialogs;
class win32_config;
class win32_state;

// Paths of the named events and the lock in the user's folder.
struct ui_named_paths {
    std::string lock;
    std::string refresh;
    std::string shutdown;
    std::string upgraded;
    std::string notification; // desktop_notify_left_file
};

class CUiApp final : public main_app_ops {
public:
    // The program's status when the engine does not admit its user: not a
    // success for whatever started it (a session's start-up, a script).
    static constexpr int exit_refused = 2;

    // `args` without the program's name.
    CUiApp(std::vector<std::string> args, win32_config& cfg, win32_state& sta, the_ipc_peer& link, ui& u);
    ~CUiApp() override;

    bool InitInstance();
    int ExitInstance();

    // GUI thread: the link's start-up result.
    void on_ipc_init(int result) override;
    bool renew_link() override;
    // The worker's first attempt found no engine and it goes on trying:
    // during the start-up wait, unless quiet, the start-up window says so
    // (shown for it when the splash is off).
    void on_no_engine() override;
    // Any thread: hands a notice to the main window when it exists.
    void post(int kind, intptr_t arg);
    // The program is asked to end (shutdown event, stop signal): every
    // window closes and every event loop ends.
    void request_quit() override;
    bool quit_requested() const override { return quit_; }

    // main_app_ops (the rest)
    win32_config& config() override { return cfg; }
    win32_state& state() override { return sta; }
    bool app_started() const override { return started; }
    bool link_waiting() const override { return link_wait; }
    void end_link_wait() override { link_wait = false; }
    void link_message(ui& to, int kind, intptr_t arg) override { link.do_message(to, kind, arg); }
    void start_upgrade_monitor() override;

    win32_config& cfg;
    win32_state& sta;
    the_ipc_peer& link;
    ui& u;
    ui_start_options opts;
    // The folder of the running program file, where "tarnell.lng" lies.
    std::string program_folder;
    ui_named_paths names;
    // The dialogs that the main window opens; main_dialogs_widgets unless
    // set otherwise before InitInstance (the program sets main_dialogs_web).
    std::unique_ptr<main_dialogs> dialogs;
    std::unique_ptr<CDialogMain> main_dialog;
    // The browser logins' side on the worker's loop (browser_login_handoff.h):
    // made with the application, watched by the worker once its loop runs;
    // its notices reach the main window, which hands them to their window.
    // Declared before the worker, so it outlives the worker's thread.
    std::unique_ptr<browser_login_worker> browser_logins;
    std::unique_ptr<event_loop_thread> worker;
    instance_lock lock;
    bool link_wait = false;
    bool started = false;
    bool monitor_started = false;
    // The worker's delay before it reaches for the engine: none, the
    // engine is reached while the start-up window shows (tests may set one).
    uint32_t worker_delay_ms = 0;

private:
    bool check_running_state();
    void load_language_file();

    std::vector<std::string> args_;
    std::atomic<CDialogMain*> post_target_{nullptr};
    bool quit_ = false;
    // ExitInstance's result: 1 when the start-up could not go on for want of
    // a runtime folder or of a settings folder it can write, exit_refused
    // when the engine does not admit this user; 0 otherwise.
    int exit_code_ = 0;
    // The folders that this run's own mkdir made on the way to its settings
    // folder, outermost first: only these may go again, never one that was
    // there before or that another program made meanwhile.
    std::vector<os_made_folder> made_folders_;
    // The engine refused this user: nothing is saved, and what this run
    // made goes again.
    bool refused_ = false;
};

// The process's one application object, set by its constructor.
CUiApp* ui_app();

// The upgrade relaunch (ui_upgrade.cc). The running interface starts a copy
// of itself from a private temporary folder, once per process; the copy
// waits for "Tarnell2.Upgraded" and starts the installed program again.
void start_upgrade_monitor(CUiApp& app);
// The copy's side; `wait_ms` bounds the wait (90 s in the program).
void monitor_upgrade(CUiApp& app, uint32_t wait_ms = 90000);
