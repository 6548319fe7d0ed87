/*
 * Runs a peer's property window: the label and client id on top, a status and a settings page
 * below. The window keeps the peer's id and looks the peer up when it needs it, because the model
 * can drop the peer while the window is open. Model and statistics notices come in through listen_
 * and go down to the pages by UpdatePeer and UpdateStats; label choices go the other way, into the
 * configuration and on to the main window. Updates are ignored until OnInitDialog has made the
 * pages.
 */
#include "client2/ui/win32/peer_window/dialog_peer.h"

#include <QMenu>
#include <QTabBar>
#include <QLineEdit>

#include <memory>

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/peer_window/dialog_peer_controls.h"
#include "client2/ui/win32/peer_window/dialog_peer_label.h"
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"
#include "client2/ui/win32/peer_window/dialog_peer_status.h"
#include "client2/ui/win32/peer_window/dialog_tun_links.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "common/log.h"

namespace {

const dlg_template peer_template = {
    CDialogPeer::IDD_PEER,
    "Peer Properties",
    250,
    238,
    {
        {CDialogPeer::IDC_PEER_FRAME, dlg_kind::frame, "", 7, 7, 236, 36},
        {0, dlg_kind::label, "Peer label:", 14, 14, 50, 8, DLG_top},
        {CDialogPeer::IDC_PEER_LABEL, dlg_kind::readonly_edit, "", 66, 12, 128, 12},
        {CDialogPeer::IDC_LABEL_LINK, dlg_kind::link, "change...", 198, 14, 40, 8},
        {0, dlg_kind::label, "Client ID:", 14, 28, 50, 8, DLG_top},
        {CDialogPeer::IDC_PEER_ID, dlg_kind::readonly_edit, "", 66, 26, 128, 12},
        {CDialogPeer::IDC_TAB, dlg_kind::tab, "", 7, 50, 236, 181},
    },
};

// Language keys of the two tabs' captions: (IDD_PEER, IDC_TAB, n).
constexpr uint32_t tab_status_key = 1;
constexpr uint32_t tab_settings_key = 2;

// A tab's caption from the language file; the English one without it (the
// string table has none, and empty tabs would hide what they hold).
QString tab_caption(uint32_t key, const char* english)
{
    std::string text;
    if (!lng_string(text, CDialogPeer::IDD_PEER, CDialogPeer::IDC_TAB, key))
        text = english;
    return QString::fromStdString(text);
}

} // namespace

CDialogPeer::CDialogPeer(ui& u, main_window_ops& main, const std::string& peer_id, bool taskbar)
    : ui_dialog(IDD_PEER, main.main_window()), u_(u), main_(main), m_peer(peer_id), taskbar_(taskbar),
      settle_(this, [this] { save_place(); })
{
    // Listening starts here, so notices can arrive before OnInitDialog has run; the status_ tests
    // in UpdatePeer and UpdateStats cover that span.
    listen_.start(u_, this);
}

CDialogPeer::~CDialogPeer()
{
    // The listener and the delayed save go first, since both call back into this window and must
    // not do so while it is being destroyed.
    listen_.stop();
    settle_.cancel();
    // Statistics stay on only while the peer's own label needs them.
    if (win32_peer* p = find_peer())
        ui_request_stats_peer(u_, *p, false);
}

// Null once the model no longer has the peer. Look it up again after anything that runs the event
// loop instead of keeping the pointer.
win32_peer* CDialogPeer::find_peer() const
{
    return u_.find_peer(m_peer);
}

bool CDialogPeer::managed() const { return managed_mode(u_.sta); }

bool CDialogPeer::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    peer_ctl_build(this, peer_template);
    lng_translate_dialog(this);
    tabs_ = item<CxTabCtrl>(IDC_TAB);
    connect(item<CxLink>(IDC_LABEL_LINK), &CxLink::command, this, [this] { OnLabelLink(); });

    // Without its peer the window stays as the template made it.
    win32_peer* p = find_peer();
    // On this path status_ stays null, which makes later calls of UpdatePeer and UpdateStats
    // return early.
    if (!ASSERT(p))
        return false;
    setWindowTitle(windowTitle() + " [" + QString::fromStdString(peer_title_text(p)) + "]");
    if (managed())
        item<QWidget>(IDC_LABEL_LINK)->hide();

    // The captions in bold; the pages keep the dialog's font.
    ui_set_bold_font(tabs_->tabBar());
    status_ = new CDialogPeerStatus(u_, m_peer, this);
    settings_ = new CDialogPeerSettings(u_, m_peer, this);
    // The pages get their OnInitDialog by hand, before UpdatePeer below passes them the peer.
    status_->OnInitDialog();
    settings_->OnInitDialog();
    tabs_->addTab(status_, tab_caption(tab_status_key, "Status"));
    tabs_->addTab(settings_, tab_caption(tab_settings_key, "Settings"));
    current_ = status_;
    tabs_->setCurrentIndex(0);
    // Connected after the first tab is selected, so OnTabChange sees only later switches; the
    // first page is put into current_ directly.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { OnTabChange(); });

    set_icon(p->state >= peer_state_tunnel);
    // The stored place is the frame's corner (save_place), and move() puts
    // the frame there only while the window has no X window yet: once it
    // has one (the taskbar switch below makes it) move() places the client
    // area there, a title bar lower, and the window manager keeps the
    // client area, so the window crept up by its title bar at every opening.
    if (p->sta && (p->sta->peer_left != 0 || p->sta->peer_top != 0)) {
        // A corner of exactly 0, 0 counts as no stored place, while 0, 40 is used. The casts let a
        // stored 0xFFFFFFF6 come back as -10, a corner left of the origin.
        QPoint pos(int32_t(p->sta->peer_left), int32_t(p->sta->peer_top));
        ui_move_window_into_work_area(this, pos);
    }
    ui_set_window_taskbar_button(this, taskbar_);
    item<QLineEdit>(IDC_PEER_ID)->setText(QString::fromStdString(m_peer));

    // The first fill takes the same path as later model changes, so the two cannot drift apart.
    UpdatePeer(p);
    // The window's own request for the peer's statistics; the destructor gives it up again.
    ui_ipc_send_req_stats(u_, 1, m_peer);
    return true;
}

// connected_ remembers which icon is on show, so that UpdatePeer loads another only when the peer
// passes peer_state_tunnel in either direction.
void CDialogPeer::set_icon(bool connected)
{
    connected_ = connected;
    icon_id_ = connected ? IDI_PEER_CONNECTED : IDI_PEER_DISCONNECTED;
    setWindowIcon(load_icon_resource(icon_id_));
}

// A null `p` means that the peer is gone: the icon turns to disconnected, the label keeps its last
// text, and the pages are given the null to show the loss in their own way.
void CDialogPeer::UpdatePeer(win32_peer* p)
{
    if (!ASSERT(!p || p->id == m_peer))
        return;
    if (!status_)
        return; // the window never opened: nothing to refresh
    const bool connected = p && p->state >= peer_state_tunnel;
    if (connected != connected_)
        set_icon(connected);
    // Tested at each update too, since managed mode may set in after the window was opened.
    if (managed())
        item<QWidget>(IDC_LABEL_LINK)->hide();
    if (p)
        item<QLineEdit>(IDC_PEER_LABEL)->setText(peer_label_text(u_.cfg, p));
    status_->UpdatePeer(p);
    if (CDialogTunLinks* links = status_->tunnel_list())
        links->UpdateLinks(p);
    settings_->UpdatePage(p);
}

void CDialogPeer::UpdateStats(win32_peer* p)
{
    if (!ASSERT(!p || p->id == m_peer))
        return;
    if (!status_)
        return;
    // A label can draw on the statistics, so its text may change with them although the peer's
    // settings did not.
    if (p)
        item<QLineEdit>(IDC_PEER_LABEL)->setText(peer_label_text(u_.cfg, p));
    status_->UpdateStats(p);
}

void CDialogPeer::on_model_changed(const std::vector<model_change>& list)
{
    for (const model_change& c : list) {
        if (c.kind() != MC_peer || !c.peer || c.peer->id != m_peer)
            continue;
        // A deletion reaches the pages only when the client is not online; while online the window
        // keeps what it last showed. The list is applied in order, so a delete followed by an add
        // of the same id ends with the new peer.
        if (c.op() == MC_add || c.op() == MC_update)
            UpdatePeer(c.peer);
        else if (c.op() == MC_delete && u_.sta.state != STATE_online)
            UpdatePeer(nullptr);
    }
}

void CDialogPeer::on_peer_stats(win32_peer* p)
{
    if (p && p->id == m_peer)
        UpdateStats(p);
}

void CDialogPeer::ShowToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void CDialogPeer::ShowInTaskbar(bool on) { ui_set_window_taskbar_button(this, on); }

void CDialogPeer::OnTabChange()
{
    auto* page = qobject_cast<CxTabPage*>(tabs_->currentWidget());
    if (!ASSERT(page))
        return;
    current_ = page;
}

void CDialogPeer::OnCancel()
{
    // Must come before hide(), because save_place does nothing for a window that is not visible.
    save_place();
    hide();
    // Out of the main window's map, then gone; the map no longer owns it.
    main_.PeerWindowClosed(m_peer);
    // Not a plain delete: this runs inside the window's own handler, and the object has to last
    // until control is back in the event loop.
    deleteLater();
}

void CDialogPeer::save_place()
{
    win32_peer* p = find_peer();
    // A hidden window is left out, so the delayed save cannot replace the stored place once the
    // window is closed.
    if (!p || !p->sta || !isVisible())
        return;
    const QRect r = frameGeometry();
    u_.save_peer_place(*p, r.left(), r.top());
    u_.sta.changed = true;
}

// Returns a menu that the caller must delete, or null when the peer or its `pc` is missing or the
// menu does not load. This window is the menu's parent, so an undeleted one would stay until the
// window goes.
QMenu* CDialogPeer::BuildLabelMenu()
{
    win32_peer* p = find_peer();
    if (!p || !p->pc)
        return nullptr;
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_PEER_LABEL, this);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_PEER_LABEL);
    // A peer without settings is treated as having label type 0.
    const uint32_t type = p->cfg ? p->cfg->label_type : 0;
    // A result of 0 means that no entry is to be marked.
    if (uint32_t marked = peer_label_marked(type))
        cx_menu_radio_check(menu, cx_menu_item::command(ID_LABEL_DEFAULT), cx_menu_item::command(ID_LABEL_CUSTOM),
                            cx_menu_item::command(marked));
    return menu;
}

void CDialogPeer::OnLabelCommand(uint32_t cmd)
{
    win32_peer* p = find_peer();
    if (!p || !p->pc || !p->cfg || cmd == 0)
        return;
    // Choosing the marked entry again changes nothing, except for the custom label: that one opens
    // its dialog again so that the texts can be edited.
    if (cmd == peer_label_marked(p->cfg->label_type) && cmd != ID_LABEL_CUSTOM)
        return;
    switch (cmd) {
    case ID_LABEL_DEFAULT:
    case ID_LABEL_VIP:
    case ID_LABEL_NICK:
        // The label type is the command's distance from ID_LABEL_DEFAULT, which itself gives 0.
        // The ids of these three commands must therefore keep the order and spacing of the types.
        u_.set_label_type(*p, cmd - ID_LABEL_DEFAULT);
        break;
    case ID_LABEL_CUSTOM: {
        CDialogPeerLabel dlg(u_, nullptr, QString::fromStdString(p->cfg->label_conn).toStdU16String(),
                             QString::fromStdString(p->cfg->label_disc).toStdU16String(), m_peer);
        if (dlg.DoModal() != IDOK)
            return;
        // DoModal ran the event loop, in which the model may have dropped or replaced the peer, so
        // the pointer from before is not used again.
        p = find_peer();
        if (!p || !p->cfg)
            return;
        u_.set_custom_label(*p, QString::fromStdU16String(dlg.connected).toStdString(),
                            QString::fromStdU16String(dlg.disconnected).toStdString());
        break;
    }
    default:
        return;
    }
    // Reached only when one of the cases above has stored a choice; a cancelled dialog or an
    // unknown command has returned before.
    u_.cfg.changed = true;
    // Comes before the label text is read again, so that both this window and the main window show
    // the new choice.
    p->cfg->compile_labels();
    item<QLineEdit>(IDC_PEER_LABEL)->setText(peer_label_text(u_.cfg, p));
    main_.RefreshPeerLabel(p, 0, true);
}

void CDialogPeer::OnLabelLink()
{
    std::unique_ptr<QMenu> menu(BuildLabelMenu());
    if (!menu)
        return;
    raise();
    activateWindow();
    QWidget* link = item<QWidget>(IDC_LABEL_LINK);
    CxMenu look(cx_default_skin.popup_look, menu.get());
    look.MarkOwnerDraw();
    // Waits until the menu closes, opened at the lower left corner of the link; a result of 0
    // makes OnLabelCommand do nothing.
    const uint32_t cmd = look.Track(this, link->mapToGlobal(link->rect().bottomLeft()));
    // The choice is a plain number by now, so the menu can go before OnLabelCommand, which may run
    // a modal dialog.
    menu.reset();
    OnLabelCommand(cmd);
}
