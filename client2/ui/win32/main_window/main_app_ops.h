#pragma once

// What the main window and its rooms (the tray, the link's events, the
// menus, the engine state's handling) ask of the application object. The
// application object implements it and hands itself to the main window, so
// that the window's folder needs nothing of the application's own header.
// GUI thread only.

#include <cstdint>

class ui;
class win32_config;
class win32_state;

class main_app_ops {
public:
    virtual ~main_app_ops() = default;

    // The settings and the state the program loaded and saves.
    virtual win32_config& config() = 0;
    virtual win32_state& state() = 0;

    // Whether the start-up finished: the window shows and the event loop runs.
    virtual bool app_started() const = 0;
    // The program is asked to end: every window closes and every event
    // loop ends.
    virtual void request_quit() = 0;
    virtual bool quit_requested() const = 0;

    // Whether the start-up still waits for the engine link, and its end
    // when the link died during that wait.
    virtual bool link_waiting() const = 0;
    virtual void end_link_wait() = 0;
    // The link's start-up result, on the GUI thread.
    virtual void on_ipc_init(int result) = 0;
    // The engine ended the link after the start: the link is opened again,
    // the model takes the engine's picture afresh, and the worker connects
    // again; its result comes as a link start-up result. False when no
    // worker can (the program ends, or nothing runs the link).
    virtual bool renew_link() { return false; }
    // The worker's first attempt found no engine and it goes on trying.
    virtual void on_no_engine() = 0;
    // Hands a link notice that the window does not handle itself to the link.
    virtual void link_message(ui& u, int kind, intptr_t arg) = 0;

    // The installer runs: the upgrade relaunch's monitor is started (once
    // per process).
    virtual void start_upgrade_monitor() = 0;
};
