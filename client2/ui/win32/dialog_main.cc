/*
 * Sets up and tears down the main window and handles what reaches it from the engine link and from
 * Qt. Link notices go to the application object or act on its started flag, which separates a link
 * lost during start-up from one lost in a running program. Posted notices arrive in customEvent,
 * where two kinds are handled on the spot and the rest go on to the link together with the ui.
 */
#include "client2/ui/win32/dialog_main.h"

#include "client2/ui/computer_name.h"
#include "client2/ui/lng.h"
#include "client2/ui/msgbox_layout.h"
#include "client2/ui/win32/cx_tree_ctrl.h"
#include "client2/ui/win32/dialog_starting.h"
#include "client2/ui/win32/idle_source.h"
#include "client2/ui/win32/main_dialogs.h"
#include "client2/ui/win32/message_box_ex.h"
#include "client2/ui/win32/ui_app.h"
#include "client2/ui/win32_config.h"
#include "client2/ui/win32_state.h"
#include "common/log.h"

#include <QCloseEvent>
#include <QTimer>

namespace {

enum : uint32_t {
    IDS_E_RPC_DEAD = 131,
    IDS_APP_NAME = 149,
    IDD_MAIN = 102,
    IDC_TREE = 1009,
};

} // namespace

CDialogMain::CDialogMain(CUiApp& app, ui& u, main_dialogs& dialogs)
    : app_(app), u_(u), cfg_(app.cfg), sta_(app.sta), dialogs_(dialogs), name_job_(computer_name_lookup)
{
    setProperty("template_id", IDD_MAIN);
    setWindowTitle(QString::fromStdString(lng_text(1, IDS_APP_NAME, 0)));
    setMinimumSize(min_width, min_height);
    tray_available = [] { return ui_tray_host_available(); };
    tree_ = new CxTreeCtrl(this, sta_);
    tree_->setProperty("control_id", IDC_TREE);
}

CDialogMain::~CDialogMain()
{
    for (auto& [id, t] : timers_)
        t->stop();
    // Destroys the peer windows here, while the main window and its other members are still whole.
    peer_windows_.clear();
}

bool CDialogMain::OnInitDialog()
{
    // Leaves 13 pixels free at the left, right and bottom and 59 at the top: a 240 by 320 window
    // gives a tree of 214 by 248.
    tree_->setGeometry(13, 59, width() - 26, height() - 72);
    return true;
}

void CDialogMain::set_idle_source(std::unique_ptr<idle_source> source) { idle_ = std::move(source); }

// ---- the link and the program ----------------------------------------------

void CDialogMain::on_ipc_init(int result) { app_.on_ipc_init(result); }

void CDialogMain::on_ipc_dead(bool flag)
{
    log_printf("sys: on_ipc_dead(%d)\n", flag ? 1 : 0);
    // A started program ends with its link. Before that, the starting window is closed, the error
    // is shown unless quiet is set, and link_wait is cleared.
    if (app_.started) {
        app_.request_quit();
        return;
    }
    close_starting_window();
    if (!app_.cfg.quiet)
        show_message_box(lng_text(1, IDS_E_RPC_DEAD, 0), MB_ICONHAND);
    app_.link_wait = false;
}

void CDialogMain::on_set_state(const shared_state&)
{
    if (sta_.update_state == 5)
        start_upgrade_monitor(app_);
}

void CDialogMain::customEvent(QEvent* e)
{
    // The static_cast below is unchecked, so other event types must leave here first.
    if (e->type() != ui_post_event::type)
        return QDialog::customEvent(e);
    auto* p = static_cast<ui_post_event*>(e);
    switch (p->kind) {
    case APPM_restore:
        log_printf("sys: restore window\n");
        if (app_.started)
            RestoreWindow();
        break;
    case APPM_close:
        app_.request_quit();
        break;
    default:
        app_.link.do_message(u_, p->kind, p->arg);
        break;
    }
}

// ---- events of the window --------------------------------------------------

void CDialogMain::closeEvent(QCloseEvent* e)
{
    // Closing hides the window (or minimises it): only the menu's Exit or
    // an exit request ends the program.
    e->ignore();
    // During a quit the close is still ignored, but OnClose no longer runs.
    if (!app_.quit_requested())
        OnClose();
}

void CDialogMain::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    SaveWindowRect();
}
