/*
 * Opens the program's dialogs on behalf of the main window. Nearly all entries follow one pattern:
 * build the dialog on the stack with the main window as its parent, run it modally and hand its
 * result code back unchanged. Entries that return a text write it only after OK. Those that name a
 * domain or peer look it up first and open nothing when it is gone. The peer window is the
 * exception: it is modeless and its ownership passes to the caller.
 */
#include "client2/ui/win32/app/main_dialogs_widgets.h"

#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/win32/app/dialog_about.h"
#include "client2/ui/win32/requests/dialog_attach_account.h"
#include "client2/ui/win32/requests/dialog_chg_login_pass.h"
#include "client2/ui/win32/preferences/dialog_config.h"
#include "client2/ui/win32/requests/dialog_create_net.h"
#include "client2/ui/win32/requests/dialog_cust_status.h"
#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"
#include "client2/ui/win32/preferences/dialog_gateway.h"
#include "client2/ui/win32/requests/dialog_join_net.h"
#include "client2/ui/win32/requests/dialog_login_pass.h"
#include "client2/ui/win32/requests/dialog_net_access.h"
#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/diagnosis/dt_peer.h"
#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/win32/app/ui_app.h"
#include "common/log.h"

// Remembers entries by their text in logged_, so three calls for "browser login" write one log
// line but answer dlg_cancel three times. The memory lasts as long as this object.
int main_dialogs_widgets::absent(const char* entry)
{
    if (logged_.insert(entry).second)
        log_printf("ui: the %s dialog is not built yet\n", entry);
    return dlg_cancel;
}

// The window edits the settings in place; the main window's Preferences
// command sends and applies them after OK.
int main_dialogs_widgets::preferences(main_window_ops& main)
{
    const CUiApp* app = ui_app();
    // The folder is empty when there is no application object, so the dialog can be opened without
    // one.
    CDialogConfig dlg(u_, app ? app->program_folder : std::string(), main.main_window());
    return dlg.DoModal();
}

int main_dialogs_widgets::about(main_window_ops& main)
{
    CDialogAbout dlg(u_.cfg.own_version, main.main_window());
    return dlg.DoModal();
}

int main_dialogs_widgets::attach_account(main_window_ops& main)
{
    CDialogAttachAccount dlg(u_, main.main_window());
    return dlg.DoModal();
}

// An account without a login password gets one set (set_pass with an empty
// old password, sent at once); one with a password has it changed.
int main_dialogs_widgets::change_login_password(main_window_ops& main)
{
    // The account's state bits decide at the moment of the call which of the two dialogs opens.
    if (u_.sta.bits & account_has_login_pass) {
        CDialogChgLoginPass dlg(u_, main.main_window());
        return dlg.DoModal();
    }
    CDialogSetLoginPass dlg(u_, main.main_window());
    const int rc = dlg.DoModal();
    // Only this branch sends anything from here, and only after OK; the code returned is the
    // dialog's, not the outcome of the sending.
    if (rc == IDOK)
        chg_login_pass_send(u_, dlg.password, u"");
    return rc;
}

int main_dialogs_widgets::enter_login_password(main_window_ops& main, std::string& password)
{
    CDialogLoginPass dlg(main.main_window());
    const int rc = dlg.DoModal();
    // The caller's string is written only on OK, so after a cancel it still holds what it held
    // before and the result code must be checked. The dialog object outlives DoModal, which is why
    // its field can still be read here.
    if (rc == IDOK)
        password = dlg_utf8(dlg.password);
    return rc;
}

int main_dialogs_widgets::set_login_password(main_window_ops& main, std::string& password)
{
    CDialogSetLoginPass dlg(u_, main.main_window());
    const int rc = dlg.DoModal();
    // Same rule as in enter_login_password, but nothing is sent here: the caller gets the new
    // password and has to use it.
    if (rc == IDOK)
        password = dlg_utf8(dlg.password);
    return rc;
}
int main_dialogs_widgets::browser_login(main_window_ops&) { return absent("browser login"); }

// The create and join dialogs' results reach the main window as they are.
static_assert(int(IDOK) == dlg_ok && int(IDCANCEL) == dlg_cancel && int(ID_ATTACH_NEEDED) == dlg_attach_needed);

int main_dialogs_widgets::create_network(main_window_ops& main)
{
    CDialogCreateNet dlg(u_, main.main_window());
    return dlg.DoModal();
}

int main_dialogs_widgets::join_network(main_window_ops& main)
{
    CDialogJoinNet dlg(u_, main.main_window());
    return dlg.DoModal();
}


int main_dialogs_widgets::custom_status(main_window_ops& main, std::string& text)
{
    CDialogCustStatus dlg(main.main_window());
    // `text` goes both ways: the current status is put in before the dialog runs, and on OK the
    // edited one replaces it. After a cancel the caller's text is unchanged.
    dlg.status = QString::fromStdString(text).toStdU16String();
    const int rc = dlg.DoModal();
    if (rc == IDOK)
        text = dlg_utf8(dlg.status);
    return rc;
}

int main_dialogs_widgets::network_access(main_window_ops& main, const std::string& network_id)
{
    CDialogNetAccess dlg(u_, network_id, main.main_window());
    return dlg.DoModal();
}

// Only the gateway of a gateway network edits its domain's settings.
int main_dialogs_widgets::gateway_settings(main_window_ops& main, const std::string& domain_name)
{
    auto* found = u_.find_domain(domain_name);
    // An unknown domain and one without the gateway flag get the same answer as a dialog the user
    // cancelled, so the caller needs no case of its own.
    if (!found || !found->gateway)
        return dlg_cancel;
    CDialogGw dlg(u_, domain_name, main.main_window());
    return dlg.DoModal();
}

// The peer may have gone between the menu and here: nothing to diagnose.
int main_dialogs_widgets::diagnose_peer(main_window_ops& main, const std::string& peer_id)
{
    auto* found = u_.find_peer(peer_id);
    if (!found)
        return dlg_cancel;
    CDialogDiagnostic dlg(u_, main.main_window(), false);
    // The test, the mode and the peer must all be set before DoModal, which returns only when the
    // window has closed. The test is given the dialog's own address and clock, so it belongs to
    // this one dialog.
    dlg.AddTest(std::make_unique<DTPeer>(&dlg, u_, dlg.clock(), peer_id));
    dlg.mode = DIAG_peer;
    dlg.peer = found;
    return dlg.DoModal();
}

int main_dialogs_widgets::self_diagnosis()
{
    // The one entry that is not handed a main window, so the dialog runs without a parent.
    CDialogDiagnostic dlg(u_, nullptr, true);
    return dlg.DoModal();
}

void main_dialogs_widgets::show_notification(main_window_ops&, const notification_answer&)
{
    // The interface returns nothing here, so the Cancel answer is dropped and only the log line
    // remains.
    absent("notification");
}

// The new window shows itself; the main window keeps it in its map.
std::unique_ptr<peer_window> main_dialogs_widgets::open_peer_window(main_window_ops& main, const std::string& peer_id)
{
    auto* found = u_.find_peer(peer_id);
    // A null result means that the peer is gone and no window was made; the caller has to check
    // before it keeps the pointer.
    if (!found)
        return nullptr;
    // u_.cfg is seen here through a base type, and peer_taskbar belongs to win32_config. With
    // settings of another type the cast gives null and the option counts as off.
    const auto* cfg = dynamic_cast<const win32_config*>(&u_.cfg);
    auto w = std::make_unique<CDialogPeer>(u_, main, peer_id, cfg && cfg->peer_taskbar);
    // The window is created before it is shown, and both happen before the caller receives
    // ownership.
    w->Create();
    w->ShowToFront();
    return w;
}
