// The main window's chat routing: the two registries of chat windows,
// which own them; finding or creating the window of a peer or a network;
// delivering incoming messages, with the unread marks, tray notices and the
// chat sound for windows that are not shown; the status lines about members
// coming and going; a network's notice; the network rows of the model's
// change list; and keeping the unread messages between runs.

#include "client2/ui/win32/main_window/chat_router.h"

#include <QApplication>

#include <algorithm>
#include <ctime>

#include "client2/ui/text/lng.h"
#include "client2/ui/chat/notification_sound.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/model/ui_stats.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/chat/dialog_chat_net.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/sound_player.h"

namespace {

// The bit of the engine's state record (Bits) that turns chat on.
constexpr uint32_t bits_chat_enabled = 0x1000;

// Shows a chat window that the user did not ask for without taking the
// focus from the window that has it.
void show_quietly(QWidget* w)
{
    QWidget* active = QApplication::activeWindow();
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->showNormal();
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (active && active != w)
        active->activateWindow();
}

void show_in_front(QWidget* w)
{
    w->showNormal();
    w->raise();
    w->activateWindow();
}

} // namespace

chat_router::chat_router(QWidget& owner, ui& u, win32_config& cfg) : owner_(owner), u_(u), cfg_(cfg)
{
    listen_.start(u_, this);
}

chat_router::~chat_router()
{
    listen_.stop();
    close_peer_chats();
    close_network_chats();
}

void chat_router::on_ipc_init(int result)
{
    if (result == 0)
        bring_back_unread();
}

void chat_router::on_set_state(const shared_state&) { bring_back_unread(); }

void chat_router::on_model_changed(const std::vector<model_change>& list)
{
    for (const model_change& c : list) {
        switch (c.kind()) {
        // A row without its object is the tree's to report.
        case MC_member:
            if (c.member)
                update_member(c.member, c.op());
            break;
        case MC_network: {
            win32_network* n = c.network;
            if (!n)
                break;
            update_network(n, c.op());
            if (c.op() == MC_delete)
                break;
            if (c.op() == MC_add && n->sta_new && !n->notice.empty()) {
                im_record m;
                m.text = n->notice;
                m.time = uint32_t(std::time(nullptr));
                network_message(n->id, m, CHAT_notice);
                // Shown now: the notice's number must not show it again.
                u_.mark_notice_shown(*n);
            }
            show_network_notice(n);
            break;
        }
        default:
            break;
        }
    }
    // A peer or network that came later brings its kept messages now.
    bring_back_unread();
}

std::string chat_router::peer_label(const win32_peer* p) const { return peer_label_text(cfg_, p).toStdString(); }

CDialogChatPeer* chat_router::open_peer(win32_peer* p, bool show)
{
    CDialogChatPeer* w = find_peer(p->id);
    if (!w) {
        auto made = std::make_unique<CDialogChatPeer>(u_, cfg_, p->id, &owner_);
        w = made.get();
        w->TakePeer(p);
        // Made and filled without being shown: a new window takes no focus.
        w->OnInitDialog();
        peer_chats_[p->id] = std::move(made);
        w->AddStatusLine(p);
    }
    if (show) {
        show_in_front(w);
        note_seen(0, p->id);
    }
    return w;
}

CDialogChatNet* chat_router::open_network(win32_network* n, bool show)
{
    CDialogChatNet* w = find_network(n->id);
    if (!w) {
        QWidget* active = QApplication::activeWindow();
        auto made = std::make_unique<CDialogChatNet>(u_, cfg_, n->id, &owner_);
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
    if (show) {
        show_in_front(w);
        note_seen(1, n->id);
    }
    return w;
}

CDialogChatPeer* chat_router::find_peer(const std::string& peer_id) const
{
    auto it = peer_chats_.find(peer_id);
    return it == peer_chats_.end() ? nullptr : it->second.get();
}

CDialogChatNet* chat_router::find_network(const std::string& network_id) const
{
    auto it = net_chats_.find(network_id);
    return it == net_chats_.end() ? nullptr : it->second.get();
}

void chat_router::close_peer_chats()
{
    while (!peer_chats_.empty()) {
        // The entry goes first: the window's destruction may ask the
        // registry, which must no longer hand it out.
        std::unique_ptr<CDialogChatPeer> w = std::move(peer_chats_.begin()->second);
        peer_chats_.erase(peer_chats_.begin());
        w.reset();
    }
}

void chat_router::close_network_chats()
{
    while (!net_chats_.empty()) {
        std::unique_ptr<CDialogChatNet> w = std::move(net_chats_.begin()->second);
        net_chats_.erase(net_chats_.begin());
        w.reset();
    }
}

void chat_router::hide_all()
{
    for_each_window([](CDialogChat& w) {
        if (w.isVisible())
            w.hide();
    });
}

void chat_router::for_each_window(const std::function<void(CDialogChat&)>& fn) const
{
    for (auto& [id, w] : peer_chats_)
        fn(*w);
    for (auto& [id, w] : net_chats_)
        fn(*w);
}

sound_player& chat_router::sound()
{
    // The desktop's sound system is opened only when a sound plays.
    if (!sound_)
        sound_ = sound_player_create();
    return *sound_;
}

void chat_router::set_sound_player(std::unique_ptr<sound_player> player) { sound_ = std::move(player); }

void chat_router::peer_message(const std::string& peer_id, const im_record& m, kept_as kept_before)
{
    win32_peer* p = u_.find_peer(peer_id);
    if (!ASSERT(p))
        return;
    CDialogChatPeer* w = open_peer(p, false);
    // Taken in first: one the file cannot take waits in the engine, and
    // its window says so.
    const bool kept = !w->isVisible() && cfg_.chat_blink;
    if (kept && !keep_unread(0, peer_id, {m}, false, cfg_.chat_sound, kept_before))
        return;
    w->AddMessage(m.text, CHAT_received, m.time, false);
    if (kept)
        return;
    if (kept_before)
        shown_kept_.insert({0, peer_id});
    if (w->isVisible())
        return;
    show_quietly(w);
    note_seen(0, peer_id);
    if (cfg_.chat_sound)
        play_notification_sound(cfg_, sound());
}

void chat_router::network_message(const std::string& network_id, const im_record& m, char direction,
                                  kept_as kept_before)
{
    win32_network* n = u_.find_network(network_id);
    if (!ASSERT(n))
        return;
    CDialogChatNet* w = open_network(n, false);
    // A notice is the network's own, not kept: its revision says whether
    // it was shown.
    const bool kept = !w->isVisible() && cfg_.chat_blink && direction == CHAT_received;
    if (kept && !keep_unread(1, network_id, {m}, false, cfg_.chat_sound, kept_before))
        return;
    w->AddMessage(m.text, direction, m.from, m.time, false);
    if (kept)
        return;
    if (kept_before)
        shown_kept_.insert({1, network_id});
    if (w->isVisible())
        return;
    if (cfg_.chat_blink) {
        u_.set_unread(*n, true);
        u_.tray.push(tray_msg_from_im(m, network_id));
    } else {
        show_quietly(w);
        note_seen(1, network_id);
    }
    if (cfg_.chat_sound)
        play_notification_sound(cfg_, sound());
}

void chat_router::update_network(win32_network* n, uint8_t op)
{
    CDialogChatNet* w = find_network(n->id);
    if (!w)
        return;
    w->setWindowIcon(chat_icon((op == MC_add || op == MC_update) && n->online));
    if (u_.sta.state == STATE_online && u_.link.state == IPCS_ready && op == MC_add)
        w->AddMessage(lng_format_text(IDS_NCHAT_U_JOINED), CHAT_system, "", 0, false);
}

void chat_router::update_member(win32_member* m, uint8_t op)
{
    // The first picture of the model and a network that this batch brought
    // write no lines.
    if (u_.sta.state != STATE_online || u_.link.state != IPCS_ready || !m->n || m->n->sta_new || !m->p)
        return;
    CDialogChatNet* w = find_network(m->n->id);
    if (!w)
        return;
    const std::string& id = m->p->id;
    uint32_t text = 0;
    switch (op) {
    case MC_add:
        text = IDS_NCHAT_P_JOINED;
        if (m->online)
            w->online_members.insert(id);
        break;
    case MC_update:
        if (m->online && !w->online_members.count(id)) {
            w->online_members.insert(id);
            text = IDS_NCHAT_P_ONLINE;
        } else if (!m->online && w->online_members.count(id)) {
            w->online_members.erase(id);
            text = IDS_NCHAT_P_OFFLINE;
        }
        break;
    case MC_delete:
        w->online_members.erase(id);
        text = IDS_NCHAT_P_LEFT;
        break;
    default:
        break;
    }
    if (text)
        w->AddMessage(chat_format(text, peer_label(m->p)), CHAT_system, "", 0, false);
}

void chat_router::show_network_notice(win32_network* n)
{
    if (!n->sta || n->notice_rev == 0 || n->notice_rev <= n->sta->notice_rev || n->notice.empty())
        return;
    im_record m;
    m.text = n->notice;
    m.time = uint32_t(std::time(nullptr));
    network_message(n->id, m, CHAT_notice);
    u_.mark_notice_shown(*n);
    u_.sta.changed = true;
}

void chat_router::clear_peer_unread(win32_peer* p)
{
    u_.set_unread(*p, false);
    tray_msg t;
    t.type = TM_peer_chat;
    t.text1 = p->id;
    u_.tray.remove(t);
    note_seen(0, p->id);
}

bool chat_router::keep_unread(uint8_t kind, const std::string& id, const std::vector<im_record>& list,
                              bool by_priority, bool sound, kept_as kept)
{
    const unread_chats::taken taken = kept ? *kept : u_.sta.unread.add(u_.cfg.username, kind, id, list,
                                                                       u_.receipts.run(), u_.receipts.current());
    // A line the file cannot take is not receipted: it and every later
    // one of its chat wait in the engine until the file has room (the user
    // sees a chat), and the window says so once.
    if (taken != unread_chats::taken::kept)
        u_.receipts.not_kept();
    const unread_chat_target chat{kind, id};
    if (taken != unread_chats::taken::kept && told_not_kept_.insert(chat).second) {
        if (taken == unread_chats::taken::over_share)
            add_system_line(kind, id, chat_format(IDS_CHAT_E_UNREAD_SHARE,
                                                  ui_format_bytes(int64_t(
                                                      u_.sta.unread.chat_share(u_.cfg.username, kind, id)))));
        else if (taken == unread_chats::taken::over_limit)
            add_system_line(kind, id, chat_format(IDS_CHAT_E_UNREAD_FULL,
                                                  ui_format_bytes(int64_t(u_.sta.unread.file_limit()))));
        else
            add_system_line(kind, id, lng_format_text(IDS_CHAT_E_UNREAD_UNREADABLE));
    }
    auto it = std::find_if(notices_.begin(), notices_.end(), [&](const notice& n) {
        return n.kind == kind && n.id == id;
    });
    if (it == notices_.end()) {
        notice n;
        n.kind = kind;
        n.id = id;
        if (CDialogChat* w = window_of(kind, id))
            n.first_at = w->HistoryEnd();
        n.tray = tray_msg_from_im(list.front(), kind != 0 ? id : "");
        n.by_priority = by_priority;
        it = notices_.insert(notices_.end(), std::move(n));
    }
    it->sound = it->sound || sound;
    it->not_kept = it->not_kept || taken != unread_chats::taken::kept;
    it->over_share = it->over_share || taken == unread_chats::taken::over_share;
    return taken == unread_chats::taken::kept;
}

void chat_router::on_ipc_drained()
{
    forget_shown_kept();
    tell_kept();
}

void chat_router::forget_shown_kept()
{
    for (auto it = shown_kept_.begin(); it != shown_kept_.end();) {
        // One rewrite once the chat's burst has gone by, not one a turn.
        if (kept_waiting(it->first, it->second) != 0) {
            ++it;
            continue;
        }
        const unread_chat_target chat = *it;
        it = shown_kept_.erase(it);
        // Hidden again meanwhile: its lines wait to be seen.
        const CDialogChat* w = chat.first != 0 ? static_cast<const CDialogChat*>(find_network(chat.second))
                                               : find_peer(chat.second);
        if (w && w->isVisible())
            note_seen(chat.first, chat.second);
    }
}

void chat_router::on_im_arrived(uint8_t kind, const std::string& target, const std::vector<im_record>& list,
                                uint64_t run, uint64_t seq)
{
    arrival a;
    a.kind = kind != 0 ? 1 : 0;
    a.id = target;
    a.list = list;
    a.run = run;
    a.seq = seq;
    arrived_.push_back(std::move(a));
}

bool chat_router::keeps_arrival(const arrival& a, bool last) const
{
    if (!(u_.sta.bits & bits_chat_enabled))
        return false;
    // Nobody shows them: they come back at the next start.
    if (last)
        return true;
    // A chat the model does not have yet waits for it: the dispatch drops
    // a line for a chat it lacks.
    const bool known = a.kind != 0 ? u_.find_network(a.id) != nullptr : u_.find_peer(a.id) != nullptr;
    if (!cfg_.chat_blink || !known)
        return false;
    const CDialogChat* w = a.kind != 0 ? static_cast<const CDialogChat*>(find_network(a.id)) : find_peer(a.id);
    return !w || !w->isVisible();
}

void chat_router::on_im_arrived_end(bool last)
{
    // In the order they came: a chat's lines that waited while its window
    // showed go in before those that came after it was hidden.
    // After a line the file refused none of its chat is taken in: the
    // later ones wait in the engine behind it, in order, while the other
    // chats' lines are still kept.
    std::map<unread_chat_target, unread_chats::taken> refusing;
    for (const arrival& a : arrived_)
        if (a.kept && !a.again && a.taken != unread_chats::taken::kept)
            refusing.emplace(unread_chat_target{a.kind, a.id}, a.taken);
    bool added = false;
    for (arrival& a : arrived_) {
        if (a.kept || !keeps_arrival(a, last))
            continue;
        a.kept = true;
        // Kept before a kill, by its number: it is not taken in twice.
        if (a.run != 0 && u_.sta.unread.holds(a.run, a.seq)) {
            a.again = true;
            continue;
        }
        // (Its dispatch, behind a line of its chat that waits, leaves it
        // in the engine whatever the cause said here.)
        if (auto r = refusing.find({a.kind, a.id}); r != refusing.end() || u_.receipts.waits({a.kind, a.id})) {
            a.taken = r != refusing.end() ? r->second : unread_chats::taken::over_share;
            continue;
        }
        a.taken = u_.sta.unread.add(u_.cfg.username, a.kind, a.id, a.list, a.run, a.seq);
        if (a.taken != unread_chats::taken::kept)
            refusing.emplace(unread_chat_target{a.kind, a.id}, a.taken);
        added = true;
    }
    // One write for the batch; a failed one is said when its lines are
    // dispatched (tell_kept), and the timed save tries again.
    if (added)
        (void)u_.sta.unread.commit();
    if (!last)
        return;
    // None of them is dispatched: the ones the file took this run come
    // back as the last run's do, at the next link if the interface goes
    // on (it closed the link on a message it refused); the engine, which
    // has no receipt of them, sends them again, and they are dropped by
    // their number. Left handed back, they would never be shown, and
    // seeing their chat would take them out of the file unseen.
    for (const arrival& a : arrived_)
        if (a.kept && !a.again && a.taken == unread_chats::taken::kept && a.run != 0)
            u_.sta.unread.hand_back_later(a.run, a.seq);
    arrived_.clear();
}

std::optional<chat_router::arrival> chat_router::take_arrival(uint8_t kind, const std::string& id,
                                                              const std::vector<im_record>& list)
{
    if (arrived_.empty())
        return std::nullopt;
    const arrival& f = arrived_.front();
    if (f.kind != (kind != 0 ? 1 : 0) || f.id != id || f.list != list)
        return std::nullopt;
    std::optional<arrival> a(std::move(arrived_.front()));
    arrived_.pop_front();
    return a;
}

size_t chat_router::kept_waiting(uint8_t kind, const std::string& id) const
{
    size_t n = 0;
    for (const arrival& a : arrived_)
        if (a.kept && !a.again && a.taken == unread_chats::taken::kept && a.kind == kind && a.id == id)
            n += a.list.size();
    return n;
}

void chat_router::tell_kept()
{
    if (notices_.empty())
        return;
    // One write for everything the turn took; a failed one is logged, and
    // the state's timed save tries again.
    const bool written = u_.sta.unread.commit();
    if (written)
        told_not_written_.clear();
    bool chime = false;
    std::vector<notice> list = std::move(notices_);
    notices_.clear();
    for (notice& n : list) {
        win32_network* net = n.kind != 0 ? u_.find_network(n.id) : nullptr;
        win32_peer* peer = n.kind != 0 ? nullptr : u_.find_peer(n.id);
        // Gone with its window meanwhile: nothing to mark.
        if (!net && !peer)
            continue;
        // Before the first message not written, as the line about the
        // limit stands before the first one not kept.
        if (!written && told_not_written_.insert({n.kind, n.id}).second)
            add_system_line(n.kind, n.id, lng_format_text(IDS_CHAT_E_UNREAD_UNWRITTEN), n.first_at);
        const uint8_t flag = n.over_share ? tray_chat_over_share
                             : n.not_kept ? tray_chat_not_kept
                             : !written   ? tray_chat_not_written
                                          : 0;
        if (net)
            u_.set_unread(*net, true);
        else
            u_.set_unread(*peer, true);
        n.tray.flag = flag;
        if (n.by_priority)
            u_.tray.insert(n.tray);
        else
            u_.tray.push(n.tray);
        // A message of the chat queued before keeps its place and says it
        // too.
        if (flag)
            u_.tray.add_flag(n.tray, flag);
        chime = chime || n.sound;
    }
    if (chime)
        play_notification_sound(cfg_, sound());
}

void chat_router::add_system_line(uint8_t kind, const std::string& id, const std::string& text, int before)
{
    CDialogChat* w = window_of(kind, id);
    if (!w)
        return;
    const int end = w->HistoryEnd();
    if (kind != 0)
        static_cast<CDialogChatNet*>(w)->AddMessage(text, CHAT_system, "", 0, false);
    else
        static_cast<CDialogChatPeer*>(w)->AddMessage(text, CHAT_system, 0, false);
    if (before >= 0)
        w->MoveAppendedTo(end, before);
}

CDialogChat* chat_router::window_of(uint8_t kind, const std::string& id) const
{
    if (kind != 0)
        return find_network(id);
    return find_peer(id);
}

void chat_router::note_seen(uint8_t kind, const std::string& id)
{
    // A failed write is the store's to log and to try again. The lines
    // kept as they came and not shown yet stay.
    u_.sta.unread.seen(u_.cfg.username, kind, id, kept_waiting(kind, id));
    told_not_kept_.erase({kind, id});
    // Seen before the turn ended: nothing left to tell of.
    std::erase_if(notices_, [&](const notice& n) { return n.kind == kind && n.id == id; });
    // The file may have room now for the lines that wait in the engine.
    ui_chat_ask_again(u_);
}

void chat_router::bring_back_unread()
{
    if (u_.link.state != IPCS_ready || !(u_.sta.bits & bits_chat_enabled))
        return;
    const std::string account = u_.cfg.username;
    for (const auto& [kind, id] : u_.sta.unread.lost(account)) {
        if (kind ? !u_.find_network(id) : !u_.find_peer(id))
            continue;
        if (u_.sta.unread.take_lost(account, kind, id))
            tell_lost(kind, id);
    }
    for (const auto& [kind, id] : u_.sta.unread.waiting(account)) {
        // A chat the model does not have yet waits for its peer or network;
        // one the engine no longer knows goes at its stale-record check.
        if (kind ? !u_.find_network(id) : !u_.find_peer(id))
            continue;
        deliver_kept(kind, id, u_.sta.unread.take_back(account, kind, id));
    }
}

void chat_router::tell_lost(uint8_t kind, const std::string& id)
{
    win32_network* n = kind != 0 ? u_.find_network(id) : nullptr;
    win32_peer* p = kind != 0 ? nullptr : u_.find_peer(id);
    CDialogChat* w = n ? static_cast<CDialogChat*>(open_network(n, false)) : open_peer(p, false);
    add_system_line(kind, id, lng_format_text(IDS_CHAT_E_UNREAD_LOST));
    deliver_kept(kind, id, u_.sta.unread.take_back(u_.cfg.username, kind, id));
    if (!cfg_.chat_blink) {
        if (!w->isVisible()) {
            show_quietly(w);
            note_seen(kind, id);
        }
        return;
    }
    if (n)
        u_.set_unread(*n, true);
    else
        u_.set_unread(*p, true);
    // The tray message of what came back says it; a chat with nothing left
    // gets one of its own.
    im_record m;
    m.from = n ? "" : id;
    m.time = uint32_t(std::time(nullptr));
    tray_msg t = tray_msg_from_im(m, n ? id : "");
    t.flag = tray_chat_lost;
    u_.tray.insert(t);
    u_.tray.add_flag(t, tray_chat_lost);
}

void chat_router::on_im_message_result(uint8_t kind, const std::string& target, uint8_t result,
                                       const std::set<std::string>& not_reached)
{
    if (kind != 0) {
        win32_network* n = u_.find_network(target);
        if (ASSERT(n))
            open_network(n, false)->OnSendResult(result, not_reached);
        return;
    }
    win32_peer* p = u_.find_peer(target);
    if (ASSERT(p))
        open_peer(p, false)->OnSendResult(result);
}

void chat_router::deliver_kept(uint8_t kind, const std::string& target, const std::vector<im_record>& list)
{
    const uint8_t chat = kind != 0 ? 1 : 0;
    CDialogChat* w = nullptr;
    bool* unread = nullptr;
    if (chat) {
        win32_network* n = u_.find_network(target);
        if (!ASSERT(n))
            return;
        CDialogChatNet* nw = open_network(n, false);
        for (const im_record& m : list)
            nw->AddMessage(m.text, CHAT_received, m.from, m.time, false);
        w = nw;
        unread = &n->unread;
    } else {
        win32_peer* p = u_.find_peer(target);
        if (!ASSERT(p))
            return;
        CDialogChatPeer* pw = open_peer(p, false);
        for (const im_record& m : list)
            pw->AddMessage(m.text, CHAT_received, m.time, false);
        w = pw;
        unread = &p->unread;
    }
    // An empty list has nothing to tell the user about.
    if (list.empty())
        return;
    if (cfg_.chat_blink) {
        // The last run's, on the disk already.
        *unread = true;
        u_.tray.insert(tray_msg_from_im(list.front(), chat ? target : ""));
    } else {
        show_quietly(w);
        note_seen(chat, target);
    }
}

void chat_router::on_im_typing(const std::string& peer_id)
{
    if (!(u_.sta.bits & bits_chat_enabled))
        return;
    win32_peer* p = u_.find_peer(peer_id);
    if (ASSERT(p))
        open_peer(p, false)->SetTyping(true);
}

void chat_router::on_im_message(uint8_t kind, const std::string& target, const im_record& m)
{
    const std::optional<arrival> a = take_arrival(kind, target, {m});
    // Behind a line of its chat that the file could not take it waits in
    // the engine, unless the file took it as it came (the refused line
    // came before the model had its chat): then it is kept, and is shown
    // and told as a kept line is, or seeing its chat would take it out of
    // the file unseen. It is dropped by its number when the engine sends
    // it again.
    const bool taken_in = a && a->kept && !a->again && a->taken == unread_chats::taken::kept;
    if (u_.receipts.dispatching_waiting() && !taken_in)
        return;
    // Kept before a kill, and sent again since no receipt reached the
    // engine.
    if (a ? a->again : u_.sta.unread.holds(u_.receipts.run(), u_.receipts.current()))
        return;
    if (!(u_.sta.bits & bits_chat_enabled))
        return;
    const kept_as kept = a && a->kept ? kept_as(a->taken) : kept_as();
    if (kind != 0)
        network_message(target, m, CHAT_received, kept);
    else
        peer_message(target, m, kept);
}
