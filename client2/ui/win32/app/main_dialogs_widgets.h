#pragma once

// The program's main_dialogs for every dialog built from widgets alone.
// The Help menu's self-diagnosis runs the self-diagnosis window with its
// default tests, the tree's Diagnose the window in its peer mode with the
// peer test alone; Preferences, About, the login password prompts, the
// attach dialog, the custom status, create and join network, network access
// and a gateway domain's settings run their dialogs, and a peer's
// properties open its modeless window. The browser login and the
// notification window host a web view and live in a library of their own
// (web/main_dialogs_web.h), whose subclass the program puts in place of
// this; here those two entries log once that they are absent and answer
// Cancel, which is what the window tests that do not load the web view
// library see.

#include "client2/ui/win32/main_window/main_dialogs.h"

#include <set>
#include <string>

class ui;

class main_dialogs_widgets : public main_dialogs {
public:
    explicit main_dialogs_widgets(ui& u) : u_(u) {}

    int preferences(main_window_ops& main) override;
    int about(main_window_ops& main) override;
    int attach_account(main_window_ops& main) override;
    int change_login_password(main_window_ops& main) override;
    int enter_login_password(main_window_ops& main, std::string& password) override;
    int set_login_password(main_window_ops& main, std::string& password) override;
    int browser_login(main_window_ops& main) override;
    int create_network(main_window_ops& main) override;
    int join_network(main_window_ops& main) override;
    int custom_status(main_window_ops& main, std::string& text) override;
    int network_access(main_window_ops& main, const std::string& network_id) override;
    int gateway_settings(main_window_ops& main, const std::string& domain_name) override;
    int diagnose_peer(main_window_ops& main, const std::string& peer_id) override;
    int self_diagnosis() override;
    void show_notification(main_window_ops& main, const notification_answer& n) override;
    std::unique_ptr<peer_window> open_peer_window(main_window_ops& main, const std::string& peer_id) override;

private:
    // Logs the first time for each entry point; answers dlg_cancel.
    int absent(const char* entry);

    ui& u_;
    std::set<std::string> logged_;
};
