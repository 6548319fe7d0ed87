#pragma once

// The main window's side of its tree: what main_tree_model asks of the
// window, answered from the window's own parts (its timers and look, the
// peer and chat windows, the menus, the page, the tray tip, the dialogs).
// Only the window's own files include this header.

#include "client2/ui/win32/dialog_main.h"
#include "client2/ui/win32/main_tree_host.h"

class CDialogMain::tree_host final : public main_tree_host {
public:
    explicit tree_host(CDialogMain& w) : w_(w) {}

    QWidget* tree_window() override { return &w_; }
    const CxSkin* tree_skin() const override { return w_.skin(); }
    uint32_t tree_blink() const override { return w_.blink_counter(); }
    void set_tree_timer(uint32_t id, int period_ms) override { w_.SetTimer(id, period_ms); }
    void kill_tree_timer(uint32_t id) override { w_.KillTimer(id); }

    void peer_changed(win32_peer& p, uint8_t op) override;
    void network_changed(win32_network& n, uint8_t op) override;
    void member_changed(win32_member& m, uint8_t op) override;
    void tree_pass_done(bool networks_changed) override;
    void refresh_tray_tip() override;

    void open_peer_window(win32_peer& p) override;
    void open_peer_chat(win32_peer& p) override;
    void open_network_chat(win32_network& n) override;
    void quick_message(win32_peer& p, bool show) override;
    ui_ack_cb* ack_receiver() override { return &w_; }
    void network_online_sent(const std::string& network_id) override { w_.pending_network_id = network_id; }
    void open_network_access(const std::string& network_id) override;
    void open_gateway_settings(const std::string& domain_name) override;
    void open_peer_diagnosis(const std::string& peer_id) override;

private:
    CDialogMain& w_;
};
