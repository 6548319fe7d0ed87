#pragma once

// The dialogs that the main window, its menus and its tree open, behind one
// interface with an operation per entry point, so that the main window is
// tested apart from its dialogs. The program's implementation is
// main_dialogs_web (web/main_dialogs_web.h), which adds the two windows
// that host a web view to main_dialogs_widgets; the window tests use
// main_dialogs_widgets or a recording one.
//
// Each operation runs its dialog (modally unless said otherwise) with the
// main window as parent, hands the dialog `main` for the way back, and
// returns the dialog's result: dlg_ok, dlg_cancel, or for the create and
// join dialogs dlg_attach_needed, which asks the main window for its
// attach-needed handling. Dialogs send their own requests through the
// `ui`. GUI thread only.

#include <memory>
#include <string>

class main_window_ops;
class win32_peer;
struct notification_answer;

enum : int {
    dlg_ok = 1,
    dlg_cancel = 2,
    dlg_attach_needed = 1025,
};

// A peer's property window, modeless; destroying the object closes it.
class peer_window {
public:
    virtual ~peer_window() = default;
    // Shows it normal, raised and active.
    virtual void ShowToFront() = 0;
    // Gives it its own taskbar entry and minimise button, or takes them
    // away (Gui.PeerTaskbar).
    virtual void ShowInTaskbar(bool on) = 0;
};

class main_dialogs {
public:
    virtual ~main_dialogs() = default;

    // System menu.
    virtual int preferences(main_window_ops& main) = 0;
    virtual int about(main_window_ops& main) = 0;
    virtual int attach_account(main_window_ops& main) = 0;
    virtual int change_login_password(main_window_ops& main) = 0;
    // The power button's prompts: after dlg_ok `password` holds what was
    // typed (UTF-8); the caller wipes it.
    virtual int enter_login_password(main_window_ops& main, std::string& password) = 0;
    virtual int set_login_password(main_window_ops& main, std::string& password) = 0;
    virtual int browser_login(main_window_ops& main) = 0;

    // Network menu and the no-network panel.
    virtual int create_network(main_window_ops& main) = 0;
    virtual int join_network(main_window_ops& main) = 0;
    // Status menu: `text` is shown and, after dlg_ok, holds the new status.
    virtual int custom_status(main_window_ops& main, std::string& text) = 0;

    // The tree's menu, by identifier (the objects are looked up again).
    virtual int network_access(main_window_ops& main, const std::string& network_id) = 0;
    virtual int gateway_settings(main_window_ops& main, const std::string& domain_name) = 0;
    virtual int diagnose_peer(main_window_ops& main, const std::string& peer_id) = 0;

    // Help menu: the self-diagnosis with its default tests and no owner.
    virtual int self_diagnosis() = 0;

    // The tray's server notification, in the one notification window
    // (modeless, made on first use).
    virtual void show_notification(main_window_ops& main, const notification_answer& n) = 0;

    // A new property window for the peer, shown; null when none is made.
    virtual std::unique_ptr<peer_window> open_peer_window(main_window_ops& main, const std::string& peer_id) = 0;
};
