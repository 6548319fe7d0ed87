/*
 * Builds the main window's controls and the objects that work on them, sets up its menu bar and
 * look, and routes its events. The constructor makes the controls before the objects that take
 * them by reference; OnInitDialog then adds menus, translation, layout and the tree's look. Posted
 * events reach the tree model, the link's object or RestoreWindow through customEvent, and a close
 * request leads to OnClose instead of ending the window.
 */
#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/desktop/computer_name.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main_tree_host.h"
#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/main_window/idle_source.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/main_window/main_address.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/win32/main_window/ui_post_event.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QCloseEvent>
#include <QTimer>

namespace {

// The size the window first shows at, before a placement is saved.
constexpr int default_width = 300;
constexpr int default_height = 520;

QString text_of(uint32_t id) { return QString::fromStdString(lng_text(1, id, 0)); }

} // namespace

// The app, its config and state, u and dialogs are kept by reference, so they must outlive the
// window. The controls have the window as parent: Qt deletes them in the base class's destructor,
// after the unique_ptr members that refer to them.
CDialogMain::CDialogMain(main_app_ops& app, ui& u, main_dialogs& dialogs)
    : CxDialog(IDD_MAIN, nullptr, ui_window_type::top_level), app_(app), u_(u), cfg_(app.config()), sta_(app.state()),
      dialogs_(dialogs), name_job_(computer_name_lookup)
{
    setWindowTitle(text_of(IDS_APP_NAME));
    resize(default_width, default_height);

    // The controls of the window's template, at their template sizes; the
    // layout places them.
    power_ = new CxButton(this);
    ui_set_control_id(power_, IDC_POWER);
    address_ = new CxStatic(this, SS_LEFT | SS_NOPREFIX | SS_NOTIFY | SS_ENDELLIPSIS);
    ui_set_control_id(address_, IDC_ADDRESS);
    address_->setGeometry(52, 10, 200, 20);
    status_ = new CxStatic(this, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    ui_set_control_id(status_, IDC_STATUS_LABEL);
    status_->setGeometry(52, 28, 200, 16);
    tree_ = new CxTreeCtrl(this, u_);
    ui_set_control_id(tree_, IDC_NETWORK_TREE);
    // The host comes before the model, which takes a reference to it; the class declares them in
    // the same order, so the model is also destroyed first.
    tree_host_ = std::make_unique<dialog_main_tree_host>(*this);
    main_tree_ = std::make_unique<main_tree_model>(u_, cfg_, sta_, *tree_, *tree_host_);
    create_ = new CxTextButton(this);
    ui_set_control_id(create_, IDC_CREATE_NET_BUTTON);
    create_->setText(QStringLiteral("Create a new network"));
    join_ = new CxTextButton(this);
    ui_set_control_id(join_, IDC_JOIN_NET_BUTTON);
    join_->setText(QStringLiteral("Join an existing network"));
    cancel_ = new CxTextButton(this);
    ui_set_control_id(cancel_, IDC_CANCEL_REQUEST);
    for (CxTextButton* b : {create_, join_, cancel_})
        b->hide();

    QObject::connect(power_, &QAbstractButton::clicked, this, [this] { OnPower(); });
    // The address label's menu opens on a left or a right click.
    QObject::connect(address_, &CxStatic::command, this, [this](uint32_t, uint32_t code) {
        // address_menu_ is still null when this is connected; it is read only at a click, after
        // the constructor has filled it.
        if (code == 0 || code == STN_CX_RCLICK)
            address_menu_->on_menu();
    });
    for (CxTextButton* b : {create_, join_, cancel_})
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] {
            if (b == create_)
                OnCreateNetwork();
            else if (b == join_)
                OnJoinNetwork();
            else
                OnCancelAttachRequest();
        });

    peer_windows_ = std::make_unique<peer_windows>(u_, dialogs_, *this);
    // Made before the tray, which takes a reference to it.
    chats_ = std::make_unique<chat_router>(*this, u_, cfg_);
    tray_ = std::make_unique<main_tray>(*this, app_, u_, dialogs_, *chats_);
    link_events_ = std::make_unique<main_link_events>(*this, app_, u_);
    status_line_ = std::make_unique<main_status>(*this, u_, cfg_, sta_, dialogs_, *status_);
    address_menu_ = std::make_unique<main_address>(*this, sta_, *address_);
}

CDialogMain::~CDialogMain()
{
    for (auto& [id, t] : timers_)
        t->stop();
    // Closed here while the tray and the link's object still exist: members are destroyed in
    // reverse order of declaration, so both would be gone before chats_ and peer_windows_.
    chats_->close_peer_chats();
    chats_->close_network_chats();
    peer_windows_->close_all();
    // The tree's join-request nodes go with its model, before the tree.
    main_tree_.reset();
}

bool CDialogMain::OnInitDialog()
{
    CxDialog::OnInitDialog();

    // The menu bar, translated: the popups' titles by their position, each
    // popup by its own key.
    SetMenu(cx_menu_load_bar(IDR_MENU_MAIN, this));
    lng_translate_dialog(this);
    if (QMenu* bar = GetMenu()) {
        const uint32_t keys[] = {IDM_SYSTEM, IDM_NETWORK, IDM_PRESENCE, IDM_HELP};
        for (int pos = 0; pos < 4; ++pos) {
            // Title and popup share the position: at pos 2 the title takes entry 2 of IDM_MAIN and
            // the popup is translated under IDM_PRESENCE. Past the bar's last entry a is null and
            // no popup is translated.
            lng_set_menu_pos_text(bar, pos, IDM_MAIN, uint32_t(pos));
            QAction* a = pos < bar->actions().size() ? bar->actions()[pos] : nullptr;
            if (a && a->menu())
                lng_translate_menu(a->menu(), keys[pos]);
        }
        // These pointers are found by position, so a reordered bar would make them name other
        // menus; with fewer than three entries both stay null.
        if (bar->actions().size() > 2) {
            network_popup_ = bar->actions()[1]->menu();
            status_popup_ = bar->actions()[2]->menu();
        }
    }

    // Needs the menu bar in place, since the layout works in window coordinates and the client
    // area starts below the bar.
    InitLayout();
    main_tree_->Init(skin()->main_look.tree_look);

    power_->setToolTip(text_of(sta_.state != 2 ? IDS_TIP_POWER_OFF : IDS_TIP_POWER_ON));
    return true;
}

CxTextButton* CDialogMain::panel_button(uint32_t id) const
{
    switch (id) {
    case IDC_CREATE_NET_BUTTON:
        return create_;
    case IDC_JOIN_NET_BUTTON:
        return join_;
    case IDC_CANCEL_REQUEST:
        return cancel_;
    default:
        return nullptr;
    }
}

// Takes ownership; a source set earlier is destroyed.
void CDialogMain::set_idle_source(std::unique_ptr<idle_source> source) { idle_ = std::move(source); }

// ---- the link and the program ----------------------------------------------

void CDialogMain::customEvent(QEvent* e)
{
    if (e->type() == CxBalloon::ClickEvent) {
        main_tree_->OnBalloonClick();
        return;
    }
    // The cast below relies on this test; events of other types go to the base class.
    if (e->type() != ui_post_event::type)
        return CxDialog::customEvent(e);
    auto* p = static_cast<ui_post_event*>(e);
    if (p->kind != APPM_restore) {
        link_events_->on_post(p->kind, p->arg);
        return;
    }
    log_printf("sys: restore window\n");
    // While app_started() is false the request is only logged, not kept for later.
    if (app_.app_started())
        RestoreWindow();
}

void CDialogMain::closeEvent(QCloseEvent* e)
{
    // Closing hides the window (or minimises it): only the menu's Exit or
    // an exit request ends the program.
    e->ignore();
    log_printf("ui: close of the main window (%s to Qt%s)\n", isVisible() ? "shown" : "hidden",
               isMinimized() ? ", minimised" : "");
    // During a quit the event is still refused, but OnClose is not run.
    if (!app_.quit_requested())
        OnClose();
}
