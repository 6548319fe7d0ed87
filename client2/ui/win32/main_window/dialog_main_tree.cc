// The main window's side of its network tree: the model's events handed to
// the tree, and what the tree asks of the window (main_tree_host) answered
// from the window's parts: the menus, the page and the tray tip follow each
// pass, and the tree's commands open the windows and dialogs.

#include "client2/ui/win32/main_window/dialog_main_tree_host.h"

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_state.h"
#include "platform/sound_player.h"

#include <ctime>

// Calls pass through here in both directions: model events reach main_tree_ through the window,
// and the tree's requests reach the window's parts through dialog_main_tree_host, which keeps only
// a reference to the window. Timers make the full round, as the tree starts them by id on the
// window and the window's OnTimer calls the tree back.
void CDialogMain::on_model_changed(const std::vector<model_change>& list) { main_tree_->ApplyChanges(list); }

void CDialogMain::on_peer_stats(win32_peer* p) { RefreshPeerLabel(p, LBL_stats, false); }

// The flag is ignored; whether the domain is busy is worked out from the domain itself.
void CDialogMain::on_ev_set_domain(ui_domain* d, bool) { main_tree_->SetDomainBusy(d, vpn_domain_busy(d)); }

// Busy is cleared without asking the domain, so that no spinner is left running for one that is
// being deleted.
void CDialogMain::on_ev_del_domain(ui_domain* d) { main_tree_->SetDomainBusy(d, false); }

void CDialogMain::RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force)
{
    main_tree_->RefreshPeerLabel(p, kind, force);
}

void CDialogMain::UpdatePeerItems(win32_peer* p) { main_tree_->UpdatePeerItems(p); }

QWidget* dialog_main_tree_host::tree_window() { return &w_; }

const CxSkin* dialog_main_tree_host::tree_skin() const { return w_.skin(); }

uint32_t dialog_main_tree_host::tree_blink() const { return w_.blink_counter(); }

// The ids share one table with the window's own timers, so a tree timer must not reuse one of
// theirs. Starting a running id restarts it with the new period.
void dialog_main_tree_host::set_tree_timer(uint32_t id, int period_ms) { w_.SetTimer(id, period_ms); }

void dialog_main_tree_host::kill_tree_timer(uint32_t id) { w_.KillTimer(id); }

bool dialog_main_tree_host::peer_window_open(const std::string& peer_id) const
{
    return w_.peer_windows_->find(peer_id) != nullptr;
}

// Menus and page are rebuilt only when the networks changed; the tip is refreshed after every
// pass.
void dialog_main_tree_host::tree_pass_done(bool networks_changed)
{
    if (networks_changed) {
        w_.UpdateMenus();
        w_.UpdatePage();
    }
    w_.tray_->update_tip();
}

void dialog_main_tree_host::refresh_tray_tip() { w_.tray_->update_tip(); }

void dialog_main_tree_host::open_peer_window(win32_peer& p) { w_.peer_windows_->open(&p); }

void dialog_main_tree_host::open_peer_chat(win32_peer& p)
{
    w_.chats_->clear_peer_unread(&p);
    w_.chats_->open_peer(&p, true);
}

void dialog_main_tree_host::open_network_chat(win32_network& n) { w_.chats_->open_network(&n, true); }

// Sends the clipboard's text to the peer as a chat message. A clipboard without text, or with an
// empty one, does nothing: no chat is opened and the unread mark stays.
void dialog_main_tree_host::quick_message(win32_peer& p, bool show)
{
    std::string text;
    if (!ui_clipboard_get_text(&w_, text) || text.empty())
        return;
    w_.chats_->clear_peer_unread(&p);
    CDialogChatPeer* w = w_.chats_->open_peer(&p, show);
    if (w && w->SendText(QString::fromStdString(text)))
        return;
    // With the chat window not shown, a sound is the only sign that the text was not sent.
    if (!show)
        w_.chats_->sound().play_event("dialog-information");
}

void dialog_main_tree_host::await_answer(const std::string& network_id)
{
    w_.link_events_->await_answer(network_id);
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
