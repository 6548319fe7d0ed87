/*
 * Shows one peer's options, domain and addresses as rows and turns clicks on their links into new
 * settings or explanations. For display, UpdatePage has peer_settings_rows work out a view of the
 * model and applies it row by row; the model's callbacks lead there too. A click goes through
 * OnLink to an option menu, the alias dialog or a balloon, and a choice changes a copy of the
 * peer's record, which send() passes on. The page holds the peer's id rather than a pointer and
 * looks the peer up again after each modal dialog, because the peer may leave while one is open.
 */
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"

#include <QMenu>
#include <QEvent>

#include <memory>

#include "client2/shared/cfg_wstring.h"
#include "client2/shared/shared_config.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/peer_window/peer_settings_rows.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/peer_window/dialog_alias_address.h"
#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/peer_window/dialog_peer_controls.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

enum : uint32_t {
    IDC_STATUS = 1005,
    IDC_SEPARATOR = 1007,
    IDC_LABEL_STATUS = 1024,
    IDC_LABEL_MODE = 1026,
    IDC_LABEL_ADDR = 1028,
    IDC_LABEL_ALIAS = 1029,
    IDC_AUTH = 1043,
    IDC_ENC = 1044,
    IDC_ZIP = 1045,
    IDC_AUTH_LINK = 1054,
    IDC_ENC_LINK = 1055,
    IDC_ZIP_LINK = 1056,
    IDC_TRAFFIC = 1081,
    IDC_DOMAIN = 1173,
    IDC_MODE = 1174,
    IDC_MODE_WARNING = 1179,
    IDC_ADDR1 = 1181,
    IDC_ADDR2 = 1183,
    IDC_STATUS_WARNING = 1185,
    IDC_ALIAS = 1188,
};

// The warning images fit between label and value: a label ends at 6 + 60 = 66, its image covers 66
// to 76 and the value begins at 78. They start hidden and appear when UpdatePage applies a row
// that asks for one.
const dlg_template settings_template = {
    CDialogPeerSettings::IDD_PEER_SETTINGS,
    "",
    228,
    160,
    {
        {0, dlg_kind::label, "Traffic:", 6, 6, 60, 8, DLG_top},
        {IDC_TRAFFIC, dlg_kind::value, "", 78, 6, 106, 8},
        {CDialogPeerSettings::IDC_TRAFFIC_LINK, dlg_kind::link, "change...", 186, 6, 38, 8},
        {0, dlg_kind::label, "Authentication:", 6, 20, 60, 8, DLG_top},
        {IDC_AUTH, dlg_kind::value, "", 78, 20, 106, 8},
        {IDC_AUTH_LINK, dlg_kind::link, "change...", 186, 20, 38, 8},
        {0, dlg_kind::label, "Encryption:", 6, 34, 60, 8, DLG_top},
        {IDC_ENC, dlg_kind::value, "", 78, 34, 106, 8},
        {IDC_ENC_LINK, dlg_kind::link, "change...", 186, 34, 38, 8},
        {0, dlg_kind::label, "Compression:", 6, 48, 60, 8, DLG_top},
        {IDC_ZIP, dlg_kind::value, "", 78, 48, 106, 8},
        {IDC_ZIP_LINK, dlg_kind::link, "change...", 186, 48, 38, 8},
        {IDC_SEPARATOR, dlg_kind::separator, "", 6, 62, 216, 1},
        {0, dlg_kind::label, "VPN domain:", 6, 68, 60, 8, DLG_top},
        {IDC_DOMAIN, dlg_kind::value, "", 78, 68, 144, 8},
        {IDC_LABEL_STATUS, dlg_kind::label, "Status:", 6, 82, 60, 8, DLG_top},
        {IDC_STATUS_WARNING, dlg_kind::image, "", 66, 81, 10, 10, DLG_hidden},
        {IDC_STATUS, dlg_kind::value, "", 78, 82, 106, 8},
        {CDialogPeerSettings::IDC_STATUS_LINK, dlg_kind::link, "details...", 186, 82, 38, 8},
        {IDC_LABEL_MODE, dlg_kind::label, "Mode:", 6, 96, 60, 8, DLG_top},
        {IDC_MODE_WARNING, dlg_kind::image, "", 66, 95, 10, 10, DLG_hidden},
        {IDC_MODE, dlg_kind::value, "", 78, 96, 106, 8},
        {CDialogPeerSettings::IDC_MODE_LINK, dlg_kind::link, "details...", 186, 96, 38, 8},
        {IDC_LABEL_ADDR, dlg_kind::label, "Peer address:", 6, 110, 60, 8, DLG_top},
        {CDialogPeerSettings::IDC_ADDR_WARNING, dlg_kind::image, "", 66, 109, 10, 10, DLG_hidden},
        {IDC_ADDR1, dlg_kind::value, "", 78, 110, 106, 8},
        {CDialogPeerSettings::IDC_ADDR_PEER_LINK, dlg_kind::link, "details...", 186, 110, 38, 8},
        {IDC_ADDR2, dlg_kind::value, "", 78, 120, 144, 8},
        {IDC_LABEL_ALIAS, dlg_kind::label, "VPN alias:", 6, 134, 60, 8, DLG_top},
        {CDialogPeerSettings::IDC_ALIAS_WARNING, dlg_kind::image, "", 66, 133, 10, 10, DLG_hidden},
        {IDC_ALIAS, dlg_kind::value, "", 78, 134, 106, 8},
        {CDialogPeerSettings::IDC_ALIAS_ADDR_LINK, dlg_kind::link, "change...", 186, 134, 38, 8},
    },
};

// The menu of an option link, and the option of a menu's link.
uint32_t link_of(peer_opt_menu m)
{
    switch (m) {
    case peer_opt_menu::traffic:
        return CDialogPeerSettings::IDC_TRAFFIC_LINK;
    case peer_opt_menu::auth:
        return IDC_AUTH_LINK;
    case peer_opt_menu::enc:
        return IDC_ENC_LINK;
    // Leaves the switch for the final return, so the function gives a link on every path.
    case peer_opt_menu::zip:
        break;
    }
    return IDC_ZIP_LINK;
}

} // namespace

// `window` may be null: the code that raises it or reaches the main window through it checks
// first.
CDialogPeerSettings::CDialogPeerSettings(ui& u, const std::string& peer_id, CDialogPeer* window)
    : CxTabPage(IDD_PEER_SETTINGS, window), u_(u), peer_(peer_id), window_(window)
{
}

CDialogPeerSettings::~CDialogPeerSettings() = default;

win32_peer* CDialogPeerSettings::find_peer() const
{
    return u_.find_peer(peer_);
}

bool CDialogPeerSettings::managed() const { return managed_mode(u_.sta); }

bool CDialogPeerSettings::OnInitDialog()
{
    CxTabPage::OnInitDialog();
    peer_ctl_build(this, settings_template, peer_warning_image());
    lng_translate_dialog(this);
    // All eight links share one handler, which tells them apart by control id. The template must
    // have been built by now, since each link is looked up as a control.
    const uint32_t links[] = {IDC_TRAFFIC_LINK, IDC_AUTH_LINK,   IDC_ENC_LINK,  IDC_ZIP_LINK,
                              IDC_ALIAS_ADDR_LINK, IDC_STATUS_LINK, IDC_MODE_LINK, IDC_ADDR_PEER_LINK};
    for (uint32_t id : links)
        connect(item<CxLink>(id), &CxLink::command, this, [this](uint32_t control, uint32_t) { OnLink(control); });
    // The pointer over a warning image of the address rows explains it.
    item<QWidget>(IDC_ADDR_WARNING)->installEventFilter(this);
    item<QWidget>(IDC_ALIAS_WARNING)->installEventFilter(this);
    balloon_.Create(this);
    // Started last because the callbacks refresh the page, which needs its controls.
    listen_.start(u_, this);
    return true;
}

// `p` may be null, as refresh() passes on whatever the lookup gives; peer_settings_rows takes that
// case, so nothing here reads through `p`.
void CDialogPeerSettings::UpdatePage(win32_peer* p)
{
    const peer_settings_view v = peer_settings_rows(p, u_.cfg.peer_defaults, u_, managed());
    auto show = [this](uint32_t id, bool on) { item<QWidget>(id)->setVisible(on); };

    peer_apply_row(this, {IDC_TRAFFIC, 0, IDC_TRAFFIC_LINK}, v.traffic);
    peer_apply_row(this, {IDC_AUTH, 0, IDC_AUTH_LINK}, v.auth);
    peer_apply_row(this, {IDC_ENC, 0, IDC_ENC_LINK}, v.enc);
    peer_apply_row(this, {IDC_ZIP, 0, IDC_ZIP_LINK}, v.zip);
    peer_apply_row(this, {IDC_DOMAIN, 0, 0}, v.domain);
    peer_apply_row(this, {IDC_STATUS, IDC_STATUS_WARNING, IDC_STATUS_LINK}, v.status);
    show(IDC_LABEL_MODE, v.mode_label);
    peer_apply_row(this, {IDC_MODE, IDC_MODE_WARNING, IDC_MODE_LINK}, v.mode);

    // The address and alias rows only where the peer has an IPv4 address
    // of its own in the domain.
    show(IDC_LABEL_ADDR, v.address_rows);
    show(IDC_LABEL_ALIAS, v.address_rows);
    // Copies, because peer_apply_row shows an image or link by the row's own flag. A row with link
    // true while address_rows is false would otherwise leave a link standing beside a hidden
    // label. The second address line has neither image nor link and needs no such masking.
    peer_row address = v.address, alias = v.alias;
    address.image = address.image && v.address_rows;
    address.link = address.link && v.address_rows;
    alias.image = alias.image && v.address_rows;
    alias.link = alias.link && v.address_rows;
    peer_apply_row(this, {IDC_ADDR1, IDC_ADDR_WARNING, IDC_ADDR_PEER_LINK}, address);
    peer_apply_row(this, {IDC_ADDR2, 0, 0}, v.address2);
    peer_apply_row(this, {IDC_ALIAS, IDC_ALIAS_WARNING, IDC_ALIAS_ADDR_LINK}, alias);
}

void CDialogPeerSettings::refresh() { UpdatePage(find_peer()); }

// Passes on the whole record, not just the changed field, so a caller must start from a fresh copy
// of the peer's present one or it would put back older values.
void CDialogPeerSettings::send(const shared_peer_cfg& pc)
{
    ui_ipc_send_set_peer_cfg(u_, peer_, pc);
    refresh();
}

// Null when the peer or its record is gone or the menu can't be loaded. The page is the menu's Qt
// parent, yet the caller may delete the menu earlier, as OnOptionLink does: a deleted child leaves
// its parent's list.
QMenu* CDialogPeerSettings::BuildOptionMenu(peer_opt_menu m)
{
    win32_peer* p = find_peer();
    if (!p || !p->pc)
        return nullptr;
    const peer_opt_menu_def def = peer_opt_menu_of(m);
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, def.position, this);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, def.key);
    // 0 means that no entry matches the record; the menu then opens without a mark.
    if (uint32_t marked = peer_opt_marked(m, *p->pc))
        cx_menu_radio_check(menu, cx_menu_item::command(def.first), cx_menu_item::command(def.last),
                            cx_menu_item::command(marked));
    return menu;
}

void CDialogPeerSettings::OnOptionCommand(peer_opt_menu m, uint32_t cmd)
{
    win32_peer* p = find_peer();
    // 0 is no command, so a menu closed without a choice changes nothing.
    if (cmd == 0 || !p || !p->pc)
        return;
    // Choosing the option already in force sends nothing. The password entry is the exception:
    // choosing it again opens the prompt, which is how an existing password is changed.
    if (cmd == peer_opt_marked(m, *p->pc) && cmd != ID_TUN_AUTH_PSK)
        return;
    // Changes go into a copy, so leaving early at any point below keeps the model's record as it
    // was.
    shared_peer_cfg pc = *p->pc;
    if (m == peer_opt_menu::auth && cmd == ID_TUN_AUTH_PSK) {
        CDialogSetPassword dlg(u_, window_);
        dlg.peer_id = peer_;
        // The prompt opens with the present password filled in.
        utf8_to_utf16(pc.auth_pass, dlg.text);
        if (dlg.DoModal() != IDOK)
            return;
        // The record may have changed while the prompt was open.
        p = find_peer();
        if (!p || !p->pc)
            return;
        pc = *p->pc;
        // Converted without Qt's temporaries, which would free the password's
        // copies as they are.
        std::string typed = dlg_utf8(dlg.text);
        peer_opt_set_password(pc, typed);
        dlg_wipe(typed);
    } else if (!peer_opt_apply(m, cmd, pc)) {
        // peer_opt_apply did not accept the command, so there is nothing to send.
        return;
    }
    send(pc);
}

void CDialogPeerSettings::OnOptionLink(peer_opt_menu m)
{
    balloon_.Hide();
    // Owned here rather than left to the page, or each click would add one more menu to the page's
    // children.
    std::unique_ptr<QMenu> menu(BuildOptionMenu(m));
    if (!menu)
        return;
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
    QWidget* link = item<QWidget>(link_of(m));
    CxMenu look(cx_default_skin.popup_look, menu.get());
    look.MarkOwnerDraw();
    // The menu hangs from the link's lower left corner: for a link 16 pixels high at (400, 300) on
    // the screen, bottomLeft() is (0, 15) and the menu opens at (400, 315).
    const uint32_t cmd = look.Track(this, link->mapToGlobal(link->rect().bottomLeft()));
    // The command is a plain number by now, so the menu can go before OnOptionCommand, which may
    // stay in a modal prompt for as long as the user likes.
    menu.reset();
    OnOptionCommand(m, cmd);
}

void CDialogPeerSettings::OnAliasLink()
{
    win32_peer* p = find_peer();
    if (!p || !p->pc)
        return;
    // Gets the stored alias whether or not PC_alias is set, so an alias that is switched off can
    // still be offered.
    CDialogAliasAddress dlg(window_, p->pc->alias_addr, p->vip4_addr);
    dlg.peer_name = p->nickname.empty() ? p->id : p->nickname;
    if (dlg.DoModal() != IDOK)
        return;
    // DoModal handles events while it waits, so the pointer from before it may no longer be valid.
    p = find_peer();
    if (!p || !p->pc)
        return;
    shared_peer_cfg pc = *p->pc;
    // An alias of 0 means none. It clears the mask bit and leaves alias_addr alone; the bit, not
    // the address, says whether an alias is in force.
    if (dlg.alias != 0) {
        pc.mask |= PC_alias;
        pc.alias_addr = dlg.alias;
    } else {
        pc.mask &= ~PC_alias;
    }
    send(pc);
    // The main window is reached through the peer window, so a page without one stops after
    // sending.
    if (!window_)
        return;
    // Every peer's items and labels: an alias changes which addresses clash.
    main_window_ops& main = window_->main();
    u_.for_each_peer([&](win32_peer& q) {
        main.UpdatePeerItems(&q);
        main.RefreshPeerLabel(&q, 0, true);
    });
    if (QWidget* w = main.main_window())
        w->repaint();
}

void CDialogPeerSettings::OnLink(uint32_t control_id)
{
    switch (control_id) {
    case IDC_TRAFFIC_LINK:
        OnOptionLink(peer_opt_menu::traffic);
        return;
    case IDC_AUTH_LINK:
        OnOptionLink(peer_opt_menu::auth);
        return;
    case IDC_ENC_LINK:
        OnOptionLink(peer_opt_menu::enc);
        return;
    case IDC_ZIP_LINK:
        OnOptionLink(peer_opt_menu::zip);
        return;
    case IDC_ALIAS_ADDR_LINK:
        OnAliasLink();
        return;
    // The details links are answered below with a balloon. An id that matches none of them ends up
    // there too and merely hides the balloon.
    default:
        break;
    }
    // Hidden first, so a link with nothing to explain doesn't leave another row's text standing.
    balloon_.Hide();
    win32_peer* p = find_peer();
    if (!p || !p->pc)
        return;
    if (control_id == IDC_STATUS_LINK) {
        // A text id of 0 means there is nothing to explain, and no balloon opens.
        if (uint32_t text = peer_status_details_text(*p, u_.cfg.peer_defaults, u_))
            balloon_.ShowError(control_id, text);
    } else if (control_id == IDC_MODE_LINK) {
        if (uint32_t text = peer_mode_details_text(*p))
            balloon_.ShowError(control_id, text);
    } else if (control_id == IDC_ADDR_PEER_LINK) {
        ShowAddressWarning(control_id);
    }
}

// Reached from the address link and from the pointer over a warning image. It hides the balloon
// and looks the peer up itself because the second way doesn't pass through OnLink.
void CDialogPeerSettings::ShowAddressWarning(uint32_t control_id)
{
    balloon_.Hide();
    win32_peer* p = find_peer();
    if (!p)
        return;
    const std::string text = peer_address_warning(*p, u_);
    if (!text.empty())
        balloon_.ShowErrorText(control_id, text);
}

bool CDialogPeerSettings::eventFilter(QObject* watched, QEvent* e)
{
    // OnInitDialog puts this filter on the two address warning images; the event is passed on
    // after the look.
    if (e->type() == QEvent::Enter)
        OnHover(ui_control_id(watched));
    return CxTabPage::eventFilter(watched, e);
}

void CDialogPeerSettings::OnHover(uint32_t image_id)
{
    win32_peer* p = find_peer();
    // An open balloon stays as it is, so moving the pointer over an image neither replaces a text
    // being read nor shows the same one anew.
    if (!p || !p->pc || !(p->status_bits & PF_address_warnings) || balloon_.isVisible())
        return;
    // The image of the address in force: the alias's when one is set.
    const uint32_t id = (p->pc->mask & PC_alias) ? IDC_ALIAS_WARNING : IDC_ADDR_WARNING;
    // With PC_alias set, the pointer over the alias image shows the warning and over the address
    // image it does nothing; without the bit it is the other way round.
    if (image_id == id && item<QWidget>(id)->isVisible())
        ShowAddressWarning(id);
}

void CDialogPeerSettings::on_set_state(const shared_state&) { refresh(); }

// The configuration holds peer_defaults, which the rows are worked out from, so they can change
// although the peer's own record did not.
void CDialogPeerSettings::on_ev_set_config(const shared_config&) { refresh(); }

void CDialogPeerSettings::on_peer_cfg_changed(const std::string& peer_id)
{
    // The callback names the peer that changed; changes of other peers are ignored here.
    if (peer_id == peer_)
        refresh();
}

// Repaints only for the domain this peer really uses, which is worked out from its own record and
// the defaults. If that is "office", an event for "home" is ignored. The domain is compared by
// name, so `d` has to be readable during the call, on deletion too.
void CDialogPeerSettings::on_domain_event(const ui_domain* d)
{
    win32_peer* p = find_peer();
    if (!p || !p->pc || !d)
        return;
    if (peer_effective_domain(*p->pc, u_.cfg.peer_defaults) == d->name)
        UpdatePage(p);
}

void CDialogPeerSettings::on_ev_set_domain(ui_domain* d, bool) { on_domain_event(d); }

void CDialogPeerSettings::on_ev_del_domain(ui_domain* d) { on_domain_event(d); }
