/*
 * Keeps one peer's conversation on screen: messages both ways, lines about the peer's comings and
 * goings, and typing notices in both directions. Model changes reach OnPeerChange, which compares
 * the peer with the state last shown and writes a line only for a difference, so TakePeer has to
 * set that state first. Both ways of sending fill pending_text_, pass may_send and end in
 * SendText, which locks the input until OnSendResult or the end of the link. Two single-shot
 * timers limit the outgoing typing notices and take away the incoming one.
 */
#include "client2/ui/win32/chat/dialog_chat_peer.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextBrowser>
#include <QTextDocument>

#include <ctime>

#include "client2/shared/ipc_types.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/local_time.h"

namespace {

// Bit of a peer's flag word: the peer takes chat messages.
constexpr uint32_t peer_chat_bit = 0x1000;
// A peer in state 4 or 5 has a link.
constexpr uint32_t peer_linked_state = 4;
constexpr uint32_t state_logged_out = 2;

bool linked(const win32_peer* p) { return p->state >= peer_linked_state; }
// A flag word of 0 reads as not taking chat here, for the status lines, though may_send lets such
// a peer be written to.
bool takes_chat(const win32_peer* p) { return (p->bits & peer_chat_bit) != 0; }
// Key types 0 and 1 show no encryption label; 2 and up do.
bool encrypted(const win32_peer* p) { return p->tunnel.key_type > 1; }
std::string label_of(const win32_config& cfg, const win32_peer* p) { return peer_label_text(cfg, p).toStdString(); }

// Result codes of im_message that the window explains.
constexpr uint8_t send_not_found = 3;
constexpr uint8_t send_offline = 6;

QLabel* make_label(QWidget* parent, uint32_t id, QRect place)
{
    auto* l = new QLabel(parent);
    ui_set_control_id(l, id);
    l->setGeometry(place);
    // Plain text keeps Qt from reading markup into a label's words.
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

CDialogChatPeer::CDialogChatPeer(ui& u, win32_config& cfg, const std::string& peer_id, QWidget* owner)
    : CDialogChat(IDD_CHAT_PEER, 0, u, cfg, owner), peer_id_(peer_id)
{
    secured_ = make_label(this, IDC_CHAT_SECURED, QRect(8, 4, 240, 18));
    // Starts 4 pixels after the encryption label (8 + 240 = 248) and ends at 372, the right edge
    // that InitLayout gives the history box (8 + 364).
    typing_ = make_label(this, IDC_CHAT_TYPING, QRect(252, 4, 120, 18));
    typing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    typing_timer_.setSingleShot(true);
    notice_timer_.setSingleShot(true);
    connect(&typing_timer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_chat_typing); });
    connect(&notice_timer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_chat_notice); });
}

CDialogChatPeer::~CDialogChatPeer() = default;

void CDialogChatPeer::TakePeer(const win32_peer* p)
{
    setWindowTitle(QString::fromStdString(peer_title_text(p)));
    setWindowIcon(chat_icon(linked(p)));
    // Recorded without a status line: these fields are the starting point that OnPeerChange
    // compares with. The peer must not be null.
    connected = linked(p);
    messaging_on = takes_chat(p);
    encryption_shown = encrypted(p);
}

void CDialogChatPeer::AddStatusLine(const win32_peer* p)
{
    // The link is asked first, since whether the peer takes messages matters only while it has
    // one.
    uint32_t text = !linked(p) ? IDS_PCHAT_P_OFFLINE : takes_chat(p) ? IDS_PCHAT_P_ONLINE : IDS_PCHAT_P_ONLINE_MSG_OFF;
    AddMessage(chat_format(text, label_of(cfg_, p)), CHAT_system, 0, false);
}

void CDialogChatPeer::on_model_changed(const std::vector<model_change>& list)
{
    for (const model_change& c : list)
        if (c.kind() == MC_peer && c.peer && c.peer->id == peer_id_)
            OnPeerChange(c.peer, c.op());
}

void CDialogChatPeer::OnPeerChange(const win32_peer* p, uint8_t op)
{
    if (op == MC_delete) {
        // Online, a deleted peer has left, and a line says so. Otherwise the change is ignored,
        // except in the logged-out state with step_done unset, where the icon and flags drop
        // without a line.
        if (u_.sta.state == STATE_online)
            AddMessage(chat_format(IDS_PCHAT_P_LEFT, label_of(cfg_, p)), CHAT_system, 0, false);
        else if (u_.sta.state != state_logged_out || u_.sta.step_done)
            return;
        setWindowIcon(chat_icon(false));
        connected = false;
        messaging_on = false;
        return;
    }
    // Changes seen while this client is not online leave the remembered state alone, so a
    // difference that lasts is announced by the first update after it is online again.
    if ((op != MC_add && op != MC_update) || u_.sta.state != STATE_online)
        return;
    if (encrypted(p) != encryption_shown)
        ShowEncryptionLabel(encrypted(p));
    if (linked(p) != connected) {
        AddStatusLine(p);
        setWindowIcon(chat_icon(linked(p)));
        connected = linked(p);
        // The status line has already told whether messages are taken, so this is brought up to
        // date as well; otherwise the next update would announce it a second time.
        messaging_on = takes_chat(p);
    } else if (takes_chat(p) != messaging_on) {
        uint32_t text = takes_chat(p) ? IDS_PCHAT_P_MSG_ON : IDS_PCHAT_P_MSG_OFF;
        AddMessage(chat_format(text, label_of(cfg_, p)), CHAT_system, 0, false);
        messaging_on = takes_chat(p);
    }
}

void CDialogChatPeer::InitLayout()
{
    history()->setGeometry(8, 26, 364, 196);
    layout_.Init(300, 220, false);
    layout_.AddControl(IDC_CHAT_SECURED, 7, {});
    layout_.AddControl(IDC_CHAT_TYPING, 6, {});
    layout_.AddControl(IDC_CHAT_HISTORY, 15, {});
    layout_.AddControl(IDC_CHAT_HISTORY_COVER, 143, {});
    layout_.AddControl(IDC_CHAT_INPUT, 11, {});
    layout_.AddControl(IDC_CHAT_INPUT_COVER, 139, {});
    layout_.AddControl(IDOK, 8, {});
    layout_.Start();
}

bool CDialogChatPeer::OnInitDialog()
{
    CDialogChat::OnInitDialog();
    // The bodies line up after the longer of the two senders' names, as far
    // as a name of a dozen characters.
    const QFontMetrics fm(history()->font());
    QString widest = QString::fromStdString(OwnMark());
    // 13 is the mark's leading blank and twelve characters, so a long name does not push every
    // body far to the right.
    const QString peer = QString::fromStdString(PeerMark()).left(13);
    if (fm.horizontalAdvance(peer) > fm.horizontalAdvance(widest))
        widest = peer;
    // No blank follows the bracket, because the mark brings its own.
    SetTabStop(QStringLiteral("[24:99:99]") + widest + u' ');
    ui_set_bold_font(secured_);
    secured_->setText(QString::fromStdString(chat_format(IDS_CHAT_SECURED, "AES-256")));
    // Follows what TakePeer found, which is why that call has to come before this one.
    secured_->setVisible(encryption_shown);
    connect(input(), &QTextEdit::textChanged, this, &CDialogChatPeer::on_input_changed);
    return true;
}

win32_peer* CDialogChatPeer::find_peer() const
{
    return u_.find_peer(peer_id_);
}

chat_place_fields CDialogChatPeer::SavedPlace()
{
    win32_peer* p = find_peer();
    return chat_place_of(p ? p->sta : nullptr);
}

bool CDialogChatPeer::StorePlace(const chat_rect& r)
{
    auto* p = find_peer();
    // False means nothing was stored: the peer is gone or has no window state to hold the place.
    if (!p || !p->sta)
        return false;
    u_.save_chat_place(*p, r.left, r.top, r.width, r.height);
    return true;
}

void CDialogChatPeer::AddHistoryLine(const chat_log_entry& line)
{
    AddMessage(line.msg.text, char(line.direction), line.msg.time, true);
}

void CDialogChatPeer::AddMessage(const std::string& text, char direction, uint32_t time, bool history)
{
    chat_color_ref head, body;
    const char* mark;
    // These two own the characters that mark points to, so they have to live until the header is
    // printed.
    std::string own, sender;
    switch (direction) {
    case CHAT_own:
        head = &chat_colors::log_self1;
        body = &chat_colors::log_self2;
        own = OwnMark();
        mark = own.c_str();
        break;
    case CHAT_received:
        head = &chat_colors::log_peer1;
        body = &chat_colors::log_peer2;
        sender = PeerMark();
        mark = sender.c_str();
        break;
    case CHAT_system:
        head = &chat_colors::log_system1;
        body = &chat_colors::log_system2;
        mark = "";
        break;
    default:
        ASSERT(false);
        return;
    }
    if (history)
        head = body = &chat_colors::log_history;
    local_time t = local_time_of(time ? time : std::time(nullptr));
    char header[256];
    // A live header ends in a tab, which carries the body to the stop set in OnInitDialog:
    // "[09:05:02] bob:" and then the text. A logged header is longer by its date and ends in a
    // plain blank.
    if (history)
        snprintf(header, sizeof header, "[%02d/%02d %02d:%02d:%02d]%s ", t.month, t.day, t.hour, t.minute, t.second,
                 mark);
    else
        snprintf(header, sizeof header, "[%02d:%02d:%02d]%s\t", t.hour, t.minute, t.second, mark);
    // The mark holds the peer's name (UTF-8). A long message wraps under
    // its own text, clear of the time and the name.
    const QString head_text = QString::fromUtf8(header);
    SetHanging(head_text);
    AppendText(head_text, head, !history);
    AppendText(QString::fromUtf8(text) + u'\n', body, !history);
    // Cleared again so that the hanging indent, measured from this header, does not carry over to
    // the next line.
    SetHanging({});

    if (direction != CHAT_system && !isActiveWindow())
        StartFlash();
    // The message has arrived, so the peer's typing notice goes now instead of waiting out its 5
    // s.
    if (direction == CHAT_received)
        SetTyping(false);
}

// The headers name who wrote a line: " You:" and " bob:" (the peer's
// nickname, or its id while it has none).
std::string CDialogChatPeer::OwnMark() const { return " " + lng_text(1, IDS_CHAT_FROM_YOU, 0); }

std::string CDialogChatPeer::PeerMark() const
{
    const win32_peer* p = find_peer();
    // Falls back to the id both for a peer without a nickname and for one no longer in the model.
    std::string name = p && !p->nickname.empty() ? p->nickname : peer_id_;
    // A long name is cut: the header stays a header.
    name = QString::fromStdString(name).left(32).toStdString();
    return " " + chat_format(IDS_CHAT_FROM_PEER, name);
}

void CDialogChatPeer::OnOK()
{
    if (m_sending)
        return;
    pending_text_ = InputText();
    if (pending_text_.isEmpty()) {
        input()->setFocus();
        return;
    }
    if (may_send())
        SendText();
}

bool CDialogChatPeer::SendText(const QString& text)
{
    // These two refusals show no balloon; the ones from may_send do.
    if (m_sending || text.isEmpty())
        return false;
    // Set before the checks, because may_send measures pending_text_ and SendText sends it.
    pending_text_ = text;
    if (!may_send())
        return false;
    SendText();
    return true;
}

bool CDialogChatPeer::may_send()
{
    if (!InputFits(pending_text_))
        return false;
    if (u_.sta.state != STATE_online) {
        InputError(IDS_CHAT_E_ONLINE);
        return false;
    }
    win32_peer* p = find_peer();
    if (!p) {
        InputError(IDS_CHAT_E_PEER_GONE);
        return false;
    }
    // A peer whose flag word is 0 has not said either way and may be
    // written to.
    if (p->bits != 0 && !(p->bits & peer_chat_bit)) {
        // A flag word of 0x1 ends here, while 0x1001 has the chat bit and passes.
        InputError(IDS_CHAT_E_DISABLED);
        return false;
    }
    return true;
}

void CDialogChatPeer::SendText()
{
    ui_ipc_send_im_message(u_, 0, peer_id_, pending_text_.toStdString());
    m_sending = true;
    input()->setReadOnly(true);
    input()->setFocus();
}

void CDialogChatPeer::OnSendResult(uint8_t result, const std::set<std::string>&)
{
    // Drops a result that belongs to no send, such as one arriving after on_ipc_dead has cleared
    // m_sending.
    if (!ASSERT(m_sending))
        return;
    if (result == send_not_found) {
        InputError(IDS_CHAT_E_PEER_GONE);
    } else if (result == send_offline) {
        InputError(IDS_CHAT_E_OFFLINE);
    } else if (result == IPCR_too_long) {
        SayTooLong(size_t(pending_text_.toUtf8().size()));
    } else if (result == IPCR_busy) {
        InputError(IDS_CHAT_E_BUSY);
    } else if (result == IPCR_refused) {
        InputError(IDS_CHAT_E_REFUSED);
    } else {
        // Every code not handled above counts as sent. Failures leave the input's text in place
        // for another try.
        AddMessage(pending_text_.toStdString(), CHAT_own, 0, false);
        input()->clear();
        // The next keystroke tells the peer at once.
        notice_sent = false;
        // Stopped together with the flag; a timeout left over from the old message could otherwise
        // clear the flag early for the next one.
        KillTimer(TIMER_chat_notice);
    }
    input()->setReadOnly(false);
    m_sending = false;
}

void CDialogChatPeer::on_input_changed()
{
    // The empty check also covers the clear after a send, which raises textChanged too and is no
    // typing.
    if (notice_sent || !connected || input()->document()->isEmpty())
        return;
    if (cfg_.chat_typing)
        ui_ipc_send_im_typing(u_, peer_id_);
    // Set even with the setting off, so a switch to on takes effect at the first change after the
    // running 2 s.
    notice_sent = true;
    // Changes at 0, 0.5 and 1.9 s give one notice; one at 2.1 s gives the next.
    SetTimer(TIMER_chat_notice, 2000);
}

void CDialogChatPeer::SetTyping(bool on)
{
    if (on) {
        typing_->setText(QString::fromStdString(lng_text(1, IDS_CHAT_TYPING, 0)));
        // Starting a running QTimer restarts it, so notices at 0 and 3 s keep the label until 8 s.
        SetTimer(TIMER_chat_typing, 5000);
    } else {
        typing_->clear();
        KillTimer(TIMER_chat_typing);
    }
}

void CDialogChatPeer::ShowEncryptionLabel(bool show)
{
    encryption_shown = show;
    secured_->setVisible(show);
}

void CDialogChatPeer::SetTimer(uint32_t id, int period_ms)
{
    // Any id other than the typing one selects the notice timer.
    QTimer& t = id == TIMER_chat_typing ? typing_timer_ : notice_timer_;
    t.start(period_ms);
}

void CDialogChatPeer::KillTimer(uint32_t id)
{
    (id == TIMER_chat_typing ? typing_timer_ : notice_timer_).stop();
}

void CDialogChatPeer::OnTimer(uint32_t id)
{
    // Needed when OnTimer is called directly while the timer still runs: it would otherwise fire
    // again later.
    KillTimer(id);
    if (id == TIMER_chat_typing)
        typing_->clear();
    else if (id == TIMER_chat_notice)
        notice_sent = false;
}
