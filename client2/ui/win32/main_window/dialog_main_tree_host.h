#pragma once

// The main window's side of its tree: what main_tree_model asks of the
// window, answered from the window's own parts (its timers and look, the
// peer and chat windows, the menus, the page, the tray tip, the dialogs).
// The window makes one for its tree; only the window's files include this
// header (dialog_main_tree.cc defines it).

#include "client2/ui/win32/main_window/main_tree_host.h"

class CDialogMain;

class dialog_main_tree_host final : public main_tree_host {
public:
    explicit dialog_main_tree_host(CDialogMain& w) : w_(w) {}

    QWidget* tree_window() override;
    const CxSkin* tree_skin() const override;
    uint32_t tree_blink() const override;
    void set_tree_timer(uint32_t id, int period_ms) override;
    void kill_tree_timer(uint32_t id) override;

    bool peer_window_open(const std::string& peer_id) const override;
    void tree_pass_done(bool networks_changed) override;
    void refresh_tray_tip() override;

    void open_peer_window(win32_peer& p) override;
    void open_peer_chat(win32_peer& p) override;
    void open_network_chat(win32_network& n) override;
    void quick_message(win32_peer& p, bool show) override;
    void await_answer(const std::string& network_id) override;
    void open_network_access(const std::string& network_id) override;
    void open_gateway_settings(const std::string& domain_name) override;
    void open_peer_diagnosis(const std::string& peer_id) override;

private:
    CDialogMain& w_;
};
