// The main window's side of its network tree: the model's events handed to
// the tree, and what the tree asks of the window (main_tree_host) answered
// from the window's parts: the peer and chat windows and the network's
// notice follow each change, the menus, the page and the tray tip each
// pass, and the tree's commands open the windows and dialogs.

#include "client2/ui/win32/main_window/dialog_main_tree_host.h"

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_state.h"
#include "platform/sound_player.h"

#include <ctime>

namespace {

// A network's notice arrives in its chat as the network's own line.
constexpr char CHAT_network_notice = 's';

} // namespace

void CDialogMain::on_model_changed(const std::vector<model_change>& list) { main_tree_->ApplyChanges(list); }

void CDialogMain::on_peer_stats(win32_peer* p)
{
    RefreshPeerLabel(p, LBL_stats, false);
    if (peer_window* w = p ? FindPeerWindow(p->id) : nullptr)
        w->UpdateStats(p);
}

void CDialogMain::on_ev_set_domain(ui_domain* d, bool) { main_tree_->SetDomainBusy(d, vpn_domain_busy(d)); }

void CDialogMain::on_ev_del_domain(ui_domain* d) { main_tree_->SetDomainBusy(d, false); }

void CDialogMain::RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force)
{
    main_tree_->RefreshPeerLabel(p, kind, force);
}

void CDialogMain::UpdatePeerItems(win32_peer* p) { main_tree_->UpdatePeerItems(p); }

QWidget* dialog_main_tree_host::tree_window() { return &w_; }

const CxSkin* dialog_main_tree_host::tree_skin() const { return w_.skin(); }

uint32_t dialog_main_tree_host::tree_blink() const { return w_.blink_counter(); }

void dialog_main_tree_host::set_tree_timer(uint32_t id, int period_ms) { w_.SetTimer(id, period_ms); }

void dialog_main_tree_host::kill_tree_timer(uint32_t id) { w_.KillTimer(id); }

void dialog_main_tree_host::peer_changed(win32_peer& p, uint8_t op)
{
    switch (op) {
    case MC_add:
        if (peer_window* w = w_.FindPeerWindow(p.id))
            w->UpdatePeer(&p);
        ui_request_stats_peer(w_.u_, p, w_.FindPeerWindow(p.id) != nullptr);
        break;
    case MC_update:
        if (peer_window* w = w_.FindPeerWindow(p.id))
            w->UpdatePeer(&p);
        break;
    case MC_delete:
        if (w_.u_.sta.state == STATE_online) {
            auto it = w_.peer_windows_.find(p.id);
            if (it != w_.peer_windows_.end()) {
                auto node = w_.peer_windows_.extract(it);
                node.mapped().reset();
            }
        } else if (peer_window* w = w_.FindPeerWindow(p.id))
            w->UpdatePeer(nullptr);
        break;
    default:
        break;
    }
    w_.UpdatePeerChat(&p, op);
}

void dialog_main_tree_host::network_changed(win32_network& n, uint8_t op)
{
    w_.UpdateNetworkChat(&n, op);
    if (op == MC_add && n.sta_new && !n.notice.empty()) {
        im_record m;
        m.text = n.notice;
        m.time = uint32_t(std::time(nullptr));
        w_.OnNetworkMessage(n.id, m, CHAT_network_notice);
        // Shown now: the notice's number must not show it again.
        w_.u_.mark_notice_shown(n);
    }
    if (op != MC_delete)
        w_.ShowNetworkNotice(&n);
}

void dialog_main_tree_host::member_changed(win32_member& m, uint8_t op) { w_.UpdateNetworkChatMember(&m, op); }

void dialog_main_tree_host::tree_pass_done(bool networks_changed)
{
    if (networks_changed) {
        w_.UpdateMenus();
        w_.UpdatePage();
    }
    w_.UpdateTrayTip();
}

void dialog_main_tree_host::refresh_tray_tip() { w_.UpdateTrayTip(); }

void dialog_main_tree_host::open_peer_window(win32_peer& p) { w_.OpenPeerWindow(&p); }

void dialog_main_tree_host::open_peer_chat(win32_peer& p)
{
    w_.ClearPeerUnread(&p);
    w_.OpenPeerChat(&p, true);
}

void dialog_main_tree_host::open_network_chat(win32_network& n) { w_.OpenNetworkChat(&n, true); }

void dialog_main_tree_host::quick_message(win32_peer& p, bool show)
{
    std::string text;
    if (!ui_clipboard_get_text(&w_, text) || text.empty())
        return;
    w_.ClearPeerUnread(&p);
    CDialogChatPeer* w = w_.OpenPeerChat(&p, show);
    if (w && w->SendText(QString::fromStdString(text)))
        return;
    if (!show)
        w_.sound().play_event("dialog-information");
}

ui_ack_cb* dialog_main_tree_host::ack_receiver() { return &w_; }

void dialog_main_tree_host::network_online_sent(const std::string& network_id)
{
    w_.pending_network_id = network_id;
}

void dialog_main_tree_host::open_network_access(const std::string& network_id)
{
    w_.dialogs_.network_access(w_, network_id);
}

void dialog_main_tree_host::open_gateway_settings(const std::string& domain_name)
{
    w_.dialogs_.gateway_settings(w_, domain_name);
}

void dialog_main_tree_host::open_peer_diagnosis(const std::string& peer_id)
{
    w_.dialogs_.diagnose_peer(w_, peer_id);
}
