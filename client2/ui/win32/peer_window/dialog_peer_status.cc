/*
 * Fills the first page of the peer window and turns clicks on it into balloons, dialogs or a
 * counter reset. The rows and counters come from views computed from the model's peer record,
 * which the refresh calls pass in and the click handlers look up by id, because it can vanish
 * between two events. A details link shows a balloon and stores its text id in last_; a click on
 * that balloon comes back as an event, and last_ then picks the follow-up. The tunnel list is made
 * on demand and gets its counters through this page.
 */
#include "client2/ui/win32/peer_window/dialog_peer_status.h"

#include <QScreen>

#include "client2/shared/cfg_wstring.h"
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/peer_window/dialog_auth_peer.h"
#include "client2/ui/win32/peer_window/dialog_key_mismatch.h"
#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/peer_window/dialog_peer_controls.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/peer_window/dialog_tun_links.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

// Ids used in this file alone; those of the tunnel, VPN and reset links are in the class, where
// other code can name them.
enum : uint32_t {
    IDC_CONNECTION = 1039,
    IDC_AUTH = 1043,
    IDC_ENC = 1044,
    IDC_ZIP = 1045,
    IDC_RTT = 1046,
    IDC_VPN = 1049,
    IDC_CONNECTION_WARNING = 1052,
    IDC_AUTH_WARNING = 1053,
    IDC_AUTH_LINK = 1054,
    IDC_ENC_LINK = 1055,
    IDC_ZIP_LINK = 1056,
    IDC_ENC_WARNING = 1057,
    IDC_ZIP_WARNING = 1059,
    IDC_OUT = 1062,
    IDC_IN = 1063,
    IDC_BYTES_OUT = 1065,
    IDC_BYTES_IN = 1067,
    IDC_SAVING_OUT = 1069,
    IDC_SAVING_IN = 1071,
    IDC_SPEED_OUT = 1073,
    IDC_SPEED_IN = 1075,
    IDC_LOSS_OUT = 1077,
    IDC_LOSS_IN = 1079,
    IDC_VPN_WARNING = 1084,
    IDC_SEPARATOR = 1007,
};

// The five status rows are 14 apart, the counter rows 12. A warning image is 10 high against the
// text's 8 and so starts one higher: in the first row the image spans 5 to 15 and the text 6 to
// 14, both centred on 10. Across, a value ends at 78 + 106 = 184, just short of its link at 186.
// Text that is empty here is filled in at run time.
const dlg_template status_template = {
    CDialogPeerStatus::IDD_PEER_STATUS,
    "",
    228,
    160,
    {
        {0, dlg_kind::label, "Connection:", 6, 6, 60, 8, DLG_top},
        {IDC_CONNECTION_WARNING, dlg_kind::image, "", 66, 5, 10, 10, DLG_hidden},
        {IDC_CONNECTION, dlg_kind::value, "", 78, 6, 106, 8},
        {CDialogPeerStatus::IDC_TUNNEL_LINK, dlg_kind::link, "details...", 186, 6, 38, 8},
        {0, dlg_kind::label, "Authentication:", 6, 20, 60, 8, DLG_top},
        {IDC_AUTH_WARNING, dlg_kind::image, "", 66, 19, 10, 10, DLG_hidden},
        {IDC_AUTH, dlg_kind::value, "", 78, 20, 106, 8},
        {IDC_AUTH_LINK, dlg_kind::link, "details...", 186, 20, 38, 8},
        {0, dlg_kind::label, "Encryption:", 6, 34, 60, 8, DLG_top},
        {IDC_ENC_WARNING, dlg_kind::image, "", 66, 33, 10, 10, DLG_hidden},
        {IDC_ENC, dlg_kind::value, "", 78, 34, 106, 8},
        {IDC_ENC_LINK, dlg_kind::link, "details...", 186, 34, 38, 8},
        {0, dlg_kind::label, "Compression:", 6, 48, 60, 8, DLG_top},
        {IDC_ZIP_WARNING, dlg_kind::image, "", 66, 47, 10, 10, DLG_hidden},
        {IDC_ZIP, dlg_kind::value, "", 78, 48, 106, 8},
        {IDC_ZIP_LINK, dlg_kind::link, "details...", 186, 48, 38, 8},
        {0, dlg_kind::label, "VPN status:", 6, 62, 60, 8, DLG_top},
        {IDC_VPN_WARNING, dlg_kind::image, "", 66, 61, 10, 10, DLG_hidden},
        {IDC_VPN, dlg_kind::value, "", 78, 62, 106, 8},
        {CDialogPeerStatus::IDC_VPN_LINK, dlg_kind::link, "details...", 186, 62, 38, 8},
        {IDC_SEPARATOR, dlg_kind::separator, "", 6, 78, 216, 1},
        {IDC_OUT, dlg_kind::label, "Out", 78, 84, 54, 8, DLG_top | DLG_bold},
        {IDC_IN, dlg_kind::label, "In", 134, 84, 50, 8, DLG_top | DLG_bold},
        {0, dlg_kind::label, "Bytes:", 6, 96, 60, 8, DLG_top},
        {IDC_BYTES_OUT, dlg_kind::value, "", 78, 96, 54, 8},
        {IDC_BYTES_IN, dlg_kind::value, "", 134, 96, 50, 8},
        {CDialogPeerStatus::IDC_STAT_RESET, dlg_kind::link, "reset...", 186, 96, 38, 8},
        {0, dlg_kind::label, "Compression:", 6, 108, 60, 8, DLG_top},
        {IDC_SAVING_OUT, dlg_kind::value, "", 78, 108, 54, 8},
        {IDC_SAVING_IN, dlg_kind::value, "", 134, 108, 50, 8},
        {0, dlg_kind::label, "Speed:", 6, 120, 60, 8, DLG_top},
        {IDC_SPEED_OUT, dlg_kind::value, "", 78, 120, 54, 8},
        {IDC_SPEED_IN, dlg_kind::value, "", 134, 120, 50, 8},
        {0, dlg_kind::label, "Packet loss:", 6, 132, 60, 8, DLG_top},
        {IDC_LOSS_OUT, dlg_kind::value, "", 78, 132, 54, 8},
        {IDC_LOSS_IN, dlg_kind::value, "", 134, 132, 50, 8},
        {0, dlg_kind::label, "Round-trip time:", 6, 144, 60, 8, DLG_top},
        {IDC_RTT, dlg_kind::value, "", 78, 144, 106, 8},
    },
};

// Each set names one row's controls in the order value, warning image, link; peer_apply_row gets
// the set together with that row's part of the view.
constexpr peer_row_ids connection_ids{IDC_CONNECTION, IDC_CONNECTION_WARNING, CDialogPeerStatus::IDC_TUNNEL_LINK};
constexpr peer_row_ids auth_ids{IDC_AUTH, IDC_AUTH_WARNING, IDC_AUTH_LINK};
constexpr peer_row_ids enc_ids{IDC_ENC, IDC_ENC_WARNING, IDC_ENC_LINK};
constexpr peer_row_ids zip_ids{IDC_ZIP, IDC_ZIP_WARNING, IDC_ZIP_LINK};
constexpr peer_row_ids vpn_ids{IDC_VPN, IDC_VPN_WARNING, CDialogPeerStatus::IDC_VPN_LINK};

} // namespace

CDialogPeerStatus::CDialogPeerStatus(ui& u, const std::string& peer_id, CDialogPeer* window)
    : CxTabPage(IDD_PEER_STATUS, window), u_(u), peer_(peer_id), window_(window)
{
}

// The tunnel list, a child of the page, goes with it.
CDialogPeerStatus::~CDialogPeerStatus() = default;

CDialogTunLinks* CDialogPeerStatus::tunnel_list() const { return links_.data(); }

// The record is looked up anew for each action rather than kept as a pointer, which would dangle
// once the model drops the peer. Callers must expect null.
win32_peer* CDialogPeerStatus::find_peer() const
{
    return u_.find_peer(peer_);
}

// The controls must be built first, since both the translation and the item() lookups work on
// existing ones. All six links share one handler, which tells them apart by the control id.
bool CDialogPeerStatus::OnInitDialog()
{
    CxTabPage::OnInitDialog();
    peer_ctl_build(this, status_template, peer_warning_image());
    lng_translate_dialog(this);
    const uint32_t links[] = {IDC_TUNNEL_LINK, IDC_AUTH_LINK, IDC_ENC_LINK, IDC_ZIP_LINK, IDC_VPN_LINK, IDC_STAT_RESET};
    for (uint32_t id : links)
        connect(item<CxLink>(id), &CxLink::command, this, [this](uint32_t control, uint32_t) { OnLink(control); });
    // The page is the balloon's owner, so a click on the balloon reaches event() below.
    balloon_.Create(this);
    return true;
}

// Rewrites the page's own rows and counters but leaves the tunnel list alone; its rows are rebuilt
// by its own UpdateLinks. A null peer is passed on to the view functions, which word the rows for
// it.
void CDialogPeerStatus::UpdatePeer(win32_peer* p)
{
    const peer_status_view v = peer_status_rows(p);
    peer_apply_row(this, connection_ids, v.connection);
    peer_apply_row(this, auth_ids, v.auth);
    peer_apply_row(this, enc_ids, v.enc);
    peer_apply_row(this, zip_ids, v.zip);
    peer_apply_row(this, vpn_ids, v.vpn);
    UpdateCounters(p);
}

// The lighter refresh, for when just the numbers have moved: the status rows keep their text. The
// list is skipped while none exists.
void CDialogPeerStatus::UpdateStats(win32_peer* p)
{
    UpdateCounters(p);
    if (links_)
        links_->UpdateCounters(p);
}

void CDialogPeerStatus::UpdateCounters(win32_peer* p)
{
    const peer_counter_view v = peer_counter_rows(p, u_.cfg.stats_win);
    item<QWidget>(IDC_STAT_RESET)->setVisible(v.reset_link);
    // The table points at strings inside v instead of copying them, so v has to outlive the loop.
    const std::pair<uint32_t, const std::string*> texts[] = {
        {IDC_BYTES_OUT, &v.bytes_out}, {IDC_BYTES_IN, &v.bytes_in},   {IDC_SAVING_OUT, &v.saving_out},
        {IDC_SAVING_IN, &v.saving_in}, {IDC_SPEED_OUT, &v.speed_out}, {IDC_SPEED_IN, &v.speed_in},
        {IDC_LOSS_OUT, &v.loss_out},   {IDC_LOSS_IN, &v.loss_in},     {IDC_RTT, &v.rtt},
    };
    for (const auto& [id, text] : texts)
        item<CxStatic>(id)->setText(QString::fromStdString(*text));
}

// Redraws the page and an open tunnel list at once, so that both show the restarted counts
// together without waiting for the next statistics.
void CDialogPeerStatus::OnReset()
{
    win32_peer* p = find_peer();
    if (!p)
        return;
    peer_counters_reset(*p);
    UpdateCounters(p);
    if (links_)
        links_->UpdateCounters(p);
}

void CDialogPeerStatus::OnLink(uint32_t control_id)
{
    // Handled before the switch because the reset link has no peer_status_link value and needs
    // neither the peer's options nor a balloon.
    if (control_id == IDC_STAT_RESET) {
        OnReset();
        return;
    }
    win32_peer* p = find_peer();
    if (!p)
        return;
    peer_status_link link;
    switch (control_id) {
    case IDC_TUNNEL_LINK:
        link = peer_status_link::connection;
        break;
    case IDC_AUTH_LINK:
        link = peer_status_link::auth;
        break;
    case IDC_ENC_LINK:
        link = peer_status_link::enc;
        break;
    case IDC_ZIP_LINK:
        link = peer_status_link::zip;
        break;
    case IDC_VPN_LINK:
        link = peer_status_link::vpn;
        break;
    // An unknown id must leave here, as link would otherwise be used without a value.
    default:
        return;
    }
    // Only the connection's link works without the peer's options.
    if (link != peer_status_link::connection && !p->pc)
        return;
    // The connection link can get this far without options, hence the 0 in place of the
    // authentication type; for the other links pc was tested above.
    const peer_status_balloon b = peer_status_balloon_of(link, *p, p->pc ? p->pc->auth_type : 0, managed_mode(u_.sta));
    if (b.tunnel_list) {
        ShowTunnelLinks();
        return;
    }
    // Stored before the balloon appears, since a click on it is answered from last_ alone. When
    // the tunnel list opens directly, the function has already returned and last_ keeps its
    // earlier value.
    last_ = b.last;
    if (b.text)
        balloon_.ShowError(control_id, b.text);
}

// The balloon reports a click as a custom event to its owner. Returning true ends its handling;
// the rest must go to the base class, or the page would lose its ordinary events.
bool CDialogPeerStatus::event(QEvent* e)
{
    if (e->type() == CxBalloon::ClickEvent) {
        OnBalloonClick();
        return true;
    }
    return CxTabPage::event(e);
}

// Acts on the balloon's text id, not on the peer's present state. The balloon may have been up for
// a while, so the peer and its options are checked again first. Ids without a follow-up, the
// initial 0 among them, do nothing.
void CDialogPeerStatus::OnBalloonClick()
{
    win32_peer* p = find_peer();
    if (!p || !p->pc)
        return;
    switch (last_) {
    case IDS_TREE_W_GHOST:
        ShowTunnelLinks();
        break;
    case IDS_AUTH_E_BAD_PSK:
        AskPassword();
        break;
    case IDS_AUTH_E_DIFF_RSA: {
        CDialogKeyMismatch dlg(u_, peer_, window_);
        dlg.DoModal();
        break;
    }
    case IDS_AUTH_E_NTRUST_RSA: {
        CDialogAuthPeer dlg(u_, peer_, window_);
        dlg.DoModal();
        break;
    }
    case IDS_VPN_E_STATUS:
        // Tabs count from 0, so 1 is the second page, the settings. The tab is selected first,
        // then OnTabChange is called to act on the new selection.
        if (window_ && window_->tabs()) {
            window_->tabs()->SetCurSel(1);
            window_->OnTabChange();
        }
        break;
    default:
        break;
    }
}

// Relies on OnBalloonClick having just found the peer and its options, so the first lookup is not
// tested. The prompt opens with the present password, converted to UTF-16.
void CDialogPeerStatus::AskPassword()
{
    win32_peer* p = find_peer();
    CDialogSetPassword dlg(u_, window_);
    dlg.peer_id = peer_;
    utf8_to_utf16(p->pc->auth_pass, dlg.text);
    if (dlg.DoModal() != IDOK)
        return;
    // The peer may have gone while the prompt was open.
    p = find_peer();
    if (!p || !p->pc)
        return;
    // The copy is taken from the record as it is after the prompt closed, so options changed
    // meanwhile are kept and only the password is replaced. The whole set is then sent.
    shared_peer_cfg pc = *p->pc;
    // Converted without Qt's temporaries, which would free the password's
    // copies as they are.
    std::string typed = dlg_utf8(dlg.text);
    peer_opt_set_password(pc, typed);
    dlg_wipe(typed);
    ui_ipc_send_set_peer_cfg(u_, peer_, pc);
}

// Makes the list on first use, or again after it was closed: closing deletes it, which resets the
// QPointer to null. A list that is already visible is not moved, so it stays where the user
// dragged it.
void CDialogPeerStatus::ShowTunnelLinks()
{
    win32_peer* p = find_peer();
    if (!p)
        return;
    if (!links_) {
        links_ = new CDialogTunLinks(u_, peer_, this);
        // OnInitDialog must precede UpdateLinks, which returns at once while the list control does
        // not exist.
        links_->OnInitDialog();
        links_->UpdateLinks(p);
    }
    if (!links_->isVisible()) {
        QWidget* owner = window_ ? static_cast<QWidget*>(window_) : window();
        const QRect peer_rect = owner->frameGeometry();
        // The list has its frame once it is shown: the same as the peer
        // window's, both being dialogs.
        const QSize frame = peer_rect.size() - owner->geometry().size();
        // For example, a peer window of 400 by 300 inside and 416 by 339 with its frame gives a
        // frame of 16 by 39, so a list of 447 by 180 is placed as 463 by 219. Only the size
        // matters here; the origin is a placeholder.
        const QRect list(QPoint(0, 0), links_->size() + frame);
        QScreen* s = ui_nearest_screen(peer_rect);
        const ui_rect work = s ? to_ui_rect(s->availableGeometry()) : ui_rect{};
        const ui_rect r = tun_links_place(to_ui_rect(list), to_ui_rect(peer_rect), s ? &work : nullptr);
        // For a top-level window move() sets the corner of the frame, which matches the framed
        // rectangle used for placing.
        links_->move(r.left, r.top);
    }
    links_->show();
}
