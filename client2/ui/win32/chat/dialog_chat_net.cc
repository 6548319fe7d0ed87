/*
 * Draws one network's live and logged messages as coloured lines and carries the input through one
 * send at a time. OnOK checks the text and the network, keeps the text in pending_text_, hands it
 * to the IPC call and locks the input under m_sending. OnSendResult then explains a failure in a
 * balloon or adds the text as an own line, and unlocks the input. The network is looked up by id
 * at each use, so each caller handles null.
 */
#include "client2/ui/win32/chat/dialog_chat_net.h"

#include <ctime>
#include <set>
#include <string>

#include "client2/shared/ipc_types.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/local_time.h"

namespace {

// The network's two chat bits: this client may go online and offline in
// it (permission word), and it is active, not suspended (flag word).
constexpr uint32_t perm_chat_bit = 0x4;
constexpr uint32_t flags_active_bit = 0x2;

constexpr uint8_t send_not_found = 3;
constexpr uint8_t send_offline = 6;

} // namespace

CDialogChatNet::CDialogChatNet(ui& u, win32_config& cfg, const std::string& network_id, QWidget* owner)
    : CDialogChat(IDD_CHAT_NET, 1, u, cfg, owner), network_id_(network_id)
{
}

CDialogChatNet::~CDialogChatNet() = default;

void CDialogChatNet::InitLayout()
{
    layout_.Init(300, 220, false);
    layout_.AddControl(IDC_CHAT_HISTORY, 15, {});
    layout_.AddControl(IDC_CHAT_HISTORY_COVER, 143, {});
    layout_.AddControl(IDC_CHAT_INPUT, 11, {});
    layout_.AddControl(IDC_CHAT_INPUT_COVER, 139, {});
    layout_.AddControl(IDOK, 8, {});
    layout_.Start();
}

bool CDialogChatNet::OnInitDialog()
{
    CDialogChat::OnInitDialog();
    // The sample has the shape of a live stamp such as "[09:05:02] ", so the tab written after a
    // stamp has its stop just past it.
    SetTabStop(QStringLiteral("[24:99:99] "));
    return true;
}

win32_network* CDialogChatNet::find_network() const
{
    return u_.find_network(network_id_);
}

chat_place_fields CDialogChatNet::SavedPlace()
{
    win32_network* n = find_network();
    return chat_place_of(n ? n->sta : nullptr);
}

bool CDialogChatNet::StorePlace(const chat_rect& r)
{
    auto* n = find_network();
    if (!n || !n->sta)
        return false;
    u_.save_chat_place(*n, r.left, r.top, r.width, r.height);
    return true;
}

void CDialogChatNet::AddHistoryLine(const chat_log_entry& line)
{
    AddMessage(line.msg.text, char(line.direction), line.msg.from, line.msg.time, true);
}

void CDialogChatNet::AddMessage(const std::string& text, char direction, const std::string& sender, uint32_t time,
                                bool history)
{
    local_time t = local_time_of(time ? time : std::time(nullptr));
    char stamp[96];
    // Logged lines may be days old, so their stamp adds month and day: 7 March, 09:05:02 gives
    // "[03/07 09:05:02]", a live line "[09:05:02]".
    if (history)
        snprintf(stamp, sizeof stamp, "[%02d/%02d %02d:%02d:%02d] \t", t.month, t.day, t.hour, t.minute, t.second);
    else
        snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] \t", t.hour, t.minute, t.second);
    QString header = QString::fromLatin1(stamp);

    chat_color_ref head, body;
    switch (direction) {
    case CHAT_notice:
        header += QString::fromStdString(lng_text(1, IDS_MSG_NETWORK, 0));
        head = &chat_colors::log_network1;
        body = &chat_colors::log_network2;
        break;
    case CHAT_received: {
        auto* found = u_.find_peer(sender);
        if (found)
            header += u'[' + peer_label_text(cfg_, found) + u']';
        head = &chat_colors::log_peer1;
        body = &chat_colors::log_peer2;
        break;
    }
    case CHAT_own:
        head = &chat_colors::log_self1;
        body = &chat_colors::log_self2;
        break;
    case CHAT_system:
        // A system line is all header: its text joins the time here, and the body below is
        // skipped.
        header += QString::fromUtf8(text);
        head = body = &chat_colors::log_system1;
        break;
    default:
        ASSERT(false);
        return;
    }
    // Comes after the switch, so a logged line keeps its label while its two colours give way to
    // the one history colour.
    if (history)
        head = body = &chat_colors::log_history;

    AppendText(header + u'\n', head, !history);
    if (direction != CHAT_system) {
        // The indent covers the text's paragraph alone; left on, it would push in the next line's
        // header too.
        SetIndent(true);
        AppendText(QString::fromUtf8(text) + u'\n', body, !history);
        SetIndent(false);
    }
    if ((direction == CHAT_received || direction == CHAT_notice) && !isActiveWindow())
        StartFlash();
}

void CDialogChatNet::OnOK()
{
    // While a send is out, pending_text_ must stay what was sent, since OnSendResult prints or
    // measures it.
    if (m_sending)
        return;
    pending_text_ = InputText();
    if (pending_text_.isEmpty()) {
        input()->setFocus();
        return;
    }
    if (!InputFits(pending_text_))
        return;
    if (u_.sta.state != STATE_online) {
        InputError(IDS_NCHAT_E_OFFLINE);
        return;
    }
    win32_network* n = find_network();
    if (!n) {
        InputError(IDS_NCHAT_E_NOT_A_MEMBER);
        return;
    }
    if (!n->online) {
        InputError(IDS_NCHAT_E_OFFLINE);
        return;
    }
    // Both bits are needed: perm 0x4 with bits 0x2 passes, while perm 0x3 fails whatever bits
    // holds, as 0x3 & 0x4 is 0.
    if (!(n->perm & perm_chat_bit) || !(n->bits & flags_active_bit)) {
        InputError(IDS_NCHAT_E_DISABLED);
        return;
    }
    ui_ipc_send_im_message(u_, 1, network_id_, pending_text_.toStdString());
    m_sending = true;
    // Locked until the result comes, so that the clear on success removes the text that was sent
    // and not later typing.
    input()->setReadOnly(true);
    input()->setFocus();
}

void CDialogChatNet::OnSendResult(uint8_t result, const std::set<std::string>& not_reached)
{
    // A result with no send under way is dropped, for example one that comes after on_ipc_dead has
    // ended the send.
    if (!ASSERT(m_sending))
        return;
    if (result == send_not_found)
        InputError(IDS_NCHAT_E_NOT_A_MEMBER);
    else if (result == send_offline)
        InputError(IDS_NCHAT_E_OFFLINE);
    else if (result == IPCR_busy)
        InputError(IDS_NCHAT_E_BUSY);
    else if (result == IPCR_refused)
        InputError(IDS_NCHAT_E_REFUSED);
    else if (result == IPCR_too_long) {
        // The size is in UTF-8 bytes, the measure InputFits uses: "né" counts 3, not 2.
        SayTooLong(size_t(pending_text_.toUtf8().size()));
    } else {
        // Any code not named above counts as sent. The own line appears only now, so a failed
        // message adds no line and its text stays in the input.
        AddMessage(pending_text_.toStdString(), CHAT_own, "", 0, false);
        input()->clear();
        if (!not_reached.empty()) {
            // By the labels the member list shows; a peer whose label
            // renders empty by its nickname, one not known by its id.
            std::string names;
            for (const std::string& id : not_reached) {
                const win32_peer* p = u_.find_peer(id);
                std::string name = p ? peer_label_text(cfg_, p).toStdString() : "";
                if (name.empty())
                    name = p && !p->nickname.empty() ? p->nickname : id;
                if (!names.empty())
                    names += ", ";
                names += name;
            }
            AddMessage(chat_format(IDS_NCHAT_NOT_REACHED, names), CHAT_system, "", 0, false);
        }
    }
    input()->setReadOnly(false);
    m_sending = false;
}
