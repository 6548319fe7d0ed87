// The main window's chat routing: the two registries of chat windows,
// which own them; finding or creating the window of a peer or a network;
// delivering incoming messages, with the unread marks, tray notices and the
// chat sound for windows that are not shown; the status lines about peers
// and members coming and going; a network's notice; and the chat rows of
// the main window's listener calls.

#include "client2/ui/win32/main_window/dialog_main.h"

#include <QApplication>

#include <ctime>

#include "client2/ui/text/lng.h"
#include "client2/ui/chat/notification_sound.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/chat/dialog_chat_net.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/sound_player.h"

namespace {

// Bits of the engine's state record (Bits) and of a peer's flag word.
constexpr uint32_t bits_chat_enabled = 0x1000;
// Same value as bits_chat_enabled but in another word: this one is tested in a peer's bits, the
// other in u_.sta.bits.
constexpr uint32_t peer_chat_bit = 0x1000;
// A peer in state 4 or 5 has a link.
constexpr uint32_t peer_linked_state = 4;
constexpr uint32_t state_logged_out = 2;

bool linked(const win32_peer* p) { return p->state >= peer_linked_state; }
bool takes_chat(const win32_peer* p) { return (p->bits & peer_chat_bit) != 0; }
// Key types 0 and 1 both count as not encrypted; 2 and above count as encrypted.
bool encrypted(const win32_peer* p) { return p->tunnel.key_type > 1; }

// Shows a chat window that the user did not ask for without taking the
// focus from the window that has it.
void show_quietly(QWidget* w)
{
    // Read before the window is shown, since showing it may change the answer. It is null when
    // none of the application's windows is active, and then there is nothing to give the focus
    // back to.
    QWidget* active = QApplication::activeWindow();
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->showNormal();
    // The attribute stays on the widget until cleared; left set, it would also keep a later show
    // that the user asked for from activating the window.
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (active && active != w)
        active->activateWindow();
}

void show_in_front(QWidget* w)
{
    // Unlike a plain show(), this also restores a minimised window, which raise() would leave
    // minimised.
    w->showNormal();
    w->raise();
    w->activateWindow();
}

} // namespace

std::string CDialogMain::peer_label(const win32_peer* p) const { return peer_label_text(cfg_, p).toStdString(); }

void CDialogMain::add_peer_status_line(CDialogChatPeer* w, const win32_peer* p)
{
    // The link is tested first: a peer without one is reported as offline, whatever its chat bit
    // says.
    uint32_t text = !linked(p) ? IDS_PCHAT_P_OFFLINE : takes_chat(p) ? IDS_PCHAT_P_ONLINE : IDS_PCHAT_P_ONLINE_MSG_OFF;
    w->AddMessage(chat_format(text, peer_label(p)), CHAT_system, 0, false);
}

// Finds or creates, so the result is never null. With show false a new window stays hidden and an
// existing one is left as it is, which lets incoming messages be stored in a window the user has
// not opened. The registry owns the window; callers must not delete it.
CDialogChatPeer* CDialogMain::OpenPeerChat(win32_peer* p, bool show)
{
    CDialogChatPeer* w = FindPeerChat(p->id);
    if (!w) {
        auto made = std::make_unique<CDialogChatPeer>(u_, cfg_, p->id, this);
        w = made.get();
        w->setWindowTitle(QString::fromStdString(peer_title_text(p)));
        w->setWindowIcon(chat_icon(linked(p)));
        // These three fields record what the window last told the user. Starting them from the
        // peer's present state keeps the next UpdatePeerChat from reporting a change that did not
        // happen.
        w->connected = linked(p);
        w->messaging_on = takes_chat(p);
        w->encryption_shown = encrypted(p);
        // Made and filled without being shown: a new window takes no focus.
        w->OnInitDialog();
        // Moving the pointer hands over ownership without moving the window, so w stays valid
        // below.
        peer_chats_[p->id] = std::move(made);
        add_peer_status_line(w, p);
    }
    if (show)
        show_in_front(w);
    return w;
}

CDialogChatNet* CDialogMain::OpenNetworkChat(win32_network* n, bool show)
{
    CDialogChatNet* w = FindNetworkChat(n->id);
    if (!w) {
        // Read before the window is made, so that it can be reactivated below if the creation
        // moved the focus.
        QWidget* active = QApplication::activeWindow();
        auto made = std::make_unique<CDialogChatNet>(u_, cfg_, n->id, this);
        w = made.get();
        w->setWindowTitle(QString::fromStdString(n->name.empty() ? n->id : n->name));
        w->setWindowIcon(chat_icon(n->online != 0));
        w->OnInitDialog();
        net_chats_[n->id] = std::move(made);
        // The first line names the network, as a peer chat's names the peer.
        w->AddMessage(chat_format(IDS_NCHAT_HEADER, n->name.empty() ? n->id : n->name), CHAT_system, "", 0, false);
        // Whatever the creation did, the window that was active stays so.
        if (active && !show)
            active->activateWindow();
    }
    if (show)
        show_in_front(w);
    return w;
}

CDialogChatPeer* CDialogMain::FindPeerChat(const std::string& peer_id) const
{
    // Looked up with find, because operator[] would add an empty entry for an unknown id.
    auto it = peer_chats_.find(peer_id);
    return it == peer_chats_.end() ? nullptr : it->second.get();
}

CDialogChatNet* CDialogMain::FindNetworkChat(const std::string& network_id) const
{
    auto it = net_chats_.find(network_id);
    return it == net_chats_.end() ? nullptr : it->second.get();
}

void CDialogMain::CloseAllPeerChats()
{
    // Starts again from the first entry on each turn, so no iterator is held while a window is
    // destroyed and the registry may be asked or changed.
    while (!peer_chats_.empty()) {
        // The entry goes first: the window's destruction may ask the
        // registry, which must no longer hand it out.
        std::unique_ptr<CDialogChatPeer> w = std::move(peer_chats_.begin()->second);
        peer_chats_.erase(peer_chats_.begin());
        w.reset();
    }
}

void CDialogMain::CloseAllNetworkChats()
{
    while (!net_chats_.empty()) {
        std::unique_ptr<CDialogChatNet> w = std::move(net_chats_.begin()->second);
        // As in CloseAllPeerChats, the entry leaves the registry before its window is destroyed.
        net_chats_.erase(net_chats_.begin());
        w.reset();
    }
}

sound_player& CDialogMain::sound()
{
    // The desktop's sound system is opened only when a sound plays.
    if (!sound_)
        sound_ = sound_player_create();
    return *sound_;
}

// A player set here before the first sound is used in place of the platform's; after a null one,
// sound() creates the platform's player at the next sound.
void CDialogMain::set_sound_player(std::unique_ptr<sound_player> player) { sound_ = std::move(player); }

void CDialogMain::OnPeerMessage(const std::string& peer_id, const im_record& m)
{
    win32_peer* p = u_.find_peer(peer_id);
    if (!ASSERT(p))
        return;
    CDialogChatPeer* w = OpenPeerChat(p, false);
    w->AddMessage(m.text, CHAT_received, m.time, false);
    // Qt also counts a minimised or covered window as visible, so such a window gets the message
    // but no unread mark, tray notice or sound.
    if (w->isVisible())
        return;
    // The two modes exclude each other: either the window stays hidden and the unread mark and
    // tray notice stand for it, or it is shown without taking the focus and nothing is marked.
    if (cfg_.chat_blink) {
        u_.set_unread(*p, true);
        u_.tray.push(tray_msg_from_im(m, ""));
    } else {
        show_quietly(w);
    }
    if (cfg_.chat_sound)
        play_notification_sound(cfg_, sound());
}

// Takes the same path as OnPeerMessage. The direction is passed through to the window because
// network notices come this way too, as CHAT_notice.
void CDialogMain::OnNetworkMessage(const std::string& network_id, const im_record& m, char direction)
{
    win32_network* n = u_.find_network(network_id);
    if (!ASSERT(n))
        return;
    CDialogChatNet* w = OpenNetworkChat(n, false);
    w->AddMessage(m.text, direction, m.from, m.time, false);
    if (w->isVisible())
        return;
    if (cfg_.chat_blink) {
        u_.set_unread(*n, true);
        u_.tray.push(tray_msg_from_im(m, network_id));
    } else {
        show_quietly(w);
    }
    if (cfg_.chat_sound)
        play_notification_sound(cfg_, sound());
}

// Compares the peer with what its window last showed and writes a line for the difference. It
// never creates a window: a peer without one has nobody to tell.
void CDialogMain::UpdatePeerChat(win32_peer* p, uint8_t op)
{
    CDialogChatPeer* w = FindPeerChat(p->id);
    if (!w)
        return;
    if (op == MC_delete) {
        // Three cases: while online, the peer has really left, so a line is written and the window
        // goes offline; when logged out with step_done unset, the window goes offline without a
        // line; otherwise it is left untouched.
        if (u_.sta.state == STATE_online)
            w->AddMessage(chat_format(IDS_PCHAT_P_LEFT, peer_label(p)), CHAT_system, 0, false);
        else if (u_.sta.state != state_logged_out || u_.sta.step_done)
            return;
        w->setWindowIcon(chat_icon(false));
        w->connected = false;
        w->messaging_on = false;
        return;
    }
    // Outside the online state the window's fields keep their old values, so the first update
    // after going online still finds the difference and reports it.
    if ((op != MC_add && op != MC_update) || u_.sta.state != STATE_online)
        return;
    if (encrypted(p) != w->encryption_shown)
        w->ShowEncryptionLabel(encrypted(p));
    // A link change takes the chat bit along, since the status line already tells both. A peer
    // going from state 3 to 4 with its chat bit clear gets the one line
    // IDS_PCHAT_P_ONLINE_MSG_OFF, and no second line about messaging.
    if (linked(p) != w->connected) {
        add_peer_status_line(w, p);
        w->setWindowIcon(chat_icon(linked(p)));
        w->connected = linked(p);
        w->messaging_on = takes_chat(p);
    } else if (takes_chat(p) != w->messaging_on) {
        uint32_t text = takes_chat(p) ? IDS_PCHAT_P_MSG_ON : IDS_PCHAT_P_MSG_OFF;
        w->AddMessage(chat_format(text, peer_label(p)), CHAT_system, 0, false);
        w->messaging_on = takes_chat(p);
    }
}

void CDialogMain::UpdateNetworkChat(win32_network* n, uint8_t op)
{
    CDialogChatNet* w = FindNetworkChat(n->id);
    if (!w)
        return;
    // On MC_delete the icon turns offline even if n->online is still set.
    w->setWindowIcon(chat_icon((op == MC_add || op == MC_update) && n->online));
    if (u_.sta.state == STATE_online && u_.link.state == IPCS_ready && op == MC_add)
        w->AddMessage(lng_format_text(IDS_NCHAT_U_JOINED), CHAT_system, "", 0, false);
}

void CDialogMain::UpdateNetworkChatMember(win32_member* m, uint8_t op)
{
    // The first picture of the model and a network that this batch brought
    // write no lines.
    if (u_.sta.state != STATE_online || u_.link.state != IPCS_ready || !m->n || m->n->sta_new || !m->p)
        return;
    // Without an open window nothing is recorded, as the set of online members lives in the window
    // itself.
    CDialogChatNet* w = FindNetworkChat(m->n->id);
    if (!w)
        return;
    const std::string& id = m->p->id;
    uint32_t text = 0;
    switch (op) {
    case MC_add:
        text = IDS_NCHAT_P_JOINED;
        // Noted silently, so that the member's next update does not add an online line right after
        // the joined one.
        if (m->online)
            w->online_members.insert(id);
        break;
    case MC_update:
        // An update can come for other reasons than presence. The set remembers what was last
        // reported, so a line is written just when presence differs from it: a rename of an online
        // member writes none.
        if (m->online && !w->online_members.count(id)) {
            w->online_members.insert(id);
            text = IDS_NCHAT_P_ONLINE;
        } else if (!m->online && w->online_members.count(id)) {
            w->online_members.erase(id);
            text = IDS_NCHAT_P_OFFLINE;
        }
        break;
    case MC_delete:
        // Erasing an id that is not in the set does nothing, so a member that was offline needs no
        // test.
        w->online_members.erase(id);
        text = IDS_NCHAT_P_LEFT;
        break;
    default:
        break;
    }
    if (text)
        w->AddMessage(chat_format(text, peer_label(m->p)), CHAT_system, "", 0, false);
}

void CDialogMain::ShowNetworkNotice(win32_network* n)
{
    // A notice is shown once per revision: revision 3 is shown when the saved one is 2, and
    // skipped when it is 3 already. Revision 0 counts as no notice.
    if (!n->sta || n->notice_rev == 0 || n->notice_rev <= n->sta->notice_rev || n->notice.empty())
        return;
    im_record m;
    m.text = n->notice;
    // The line carries the time at which the notice is shown here.
    m.time = uint32_t(std::time(nullptr));
    // Sent through the message path, so a notice gets the same unread mark, tray notice and sound
    // as a message when the window is not visible.
    OnNetworkMessage(n->id, m, CHAT_notice);
    u_.mark_notice_shown(*n);
    u_.sta.changed = true;
}

void CDialogMain::ClearPeerUnread(win32_peer* p)
{
    // The mark and the tray notice were set together in OnPeerMessage and are taken back together;
    // the notice to remove is described by its type and peer id alone.
    u_.set_unread(*p, false);
    tray_msg t;
    t.type = TM_peer_chat;
    t.text1 = p->id;
    u_.tray.remove(t);
}

void CDialogMain::on_im_message_result(uint8_t kind, const std::string& target, uint8_t result)
{
    // Kind 0 means that target is a peer id, any other value a network id; the other chat answers
    // below read it the same way.
    if (kind != 0) {
        win32_network* n = u_.find_network(target);
        if (ASSERT(n))
            OpenNetworkChat(n, false)->OnSendResult(result);
        return;
    }
    win32_peer* p = u_.find_peer(target);
    if (ASSERT(p))
        OpenPeerChat(p, false)->OnSendResult(result);
}

// Delivers the messages that ApplyChanges asked for when a peer or network with queued messages
// was added. The whole list goes into the window first; the user is then told once, without a
// sound.
void CDialogMain::on_im_dequeue(uint8_t kind, const std::string& target, uint8_t, const std::vector<im_record>& list)
{
    if (!(u_.sta.bits & bits_chat_enabled))
        return;
    CDialogChat* w = nullptr;
    bool* unread = nullptr;
    if (kind != 0) {
        win32_network* n = u_.find_network(target);
        if (!ASSERT(n))
            return;
        CDialogChatNet* nw = OpenNetworkChat(n, false);
        for (const im_record& m : list)
            nw->AddMessage(m.text, CHAT_received, m.from, m.time, false);
        w = nw;
        unread = &n->unread;
    } else {
        win32_peer* p = u_.find_peer(target);
        if (!ASSERT(p))
            return;
        CDialogChatPeer* pw = OpenPeerChat(p, false);
        for (const im_record& m : list)
            pw->AddMessage(m.text, CHAT_received, m.time, false);
        w = pw;
        unread = &p->unread;
    }
    // An empty answer has nothing to tell the user about.
    if (list.empty())
        return;
    if (cfg_.chat_blink) {
        *unread = true;
        // One tray notice stands for the whole list: of five queued messages, the first supplies
        // it.
        u_.tray.insert(tray_msg_from_im(list.front(), kind != 0 ? target : ""));
    } else {
        show_quietly(w);
    }
}

void CDialogMain::on_im_load_log(uint8_t kind, const std::string& target, uint8_t result, uint32_t first,
                                 const std::vector<chat_log_entry>& lines, uint32_t second)
{
    // Looks the window up without creating it, so history for a window that is gone is dropped.
    // The cast gives both arms of the conditional a common type, which pointers to two sibling
    // classes lack.
    CDialogChat* w = kind != 0 ? static_cast<CDialogChat*>(FindNetworkChat(target)) : FindPeerChat(target);
    if (w)
        w->OnHistoryLoaded(result, first, lines, second);
}

void CDialogMain::on_im_typing(const std::string& peer_id)
{
    if (!(u_.sta.bits & bits_chat_enabled))
        return;
    win32_peer* p = u_.find_peer(peer_id);
    // Creates the window hidden if there is none yet, so the typing state is already there when
    // the user opens it.
    if (ASSERT(p))
        OpenPeerChat(p, false)->SetTyping(true);
}

void CDialogMain::on_im_message(uint8_t kind, const std::string& target, const im_record& m)
{
    // While the engine's chat bit is clear, a message is dropped before any window is made or
    // anything is marked.
    if (!(u_.sta.bits & bits_chat_enabled))
        return;
    if (kind != 0)
        OnNetworkMessage(target, m, CHAT_received);
    else
        OnPeerMessage(target, m);
}
