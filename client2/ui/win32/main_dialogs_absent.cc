#include "client2/ui/win32/main_dialogs_absent.h"

#include "client2/ui/ui.h"
#include "client2/ui/win32/dialog_diagnostic.h"
#include "client2/ui/win32/dt_peer.h"
#include "client2/ui/win32/main_window_ops.h"
#include "common/log.h"

int main_dialogs_absent::absent(const char* entry)
{
    if (logged_.insert(entry).second)
        log_printf("ui: the %s dialog is not built yet\n", entry);
    return dlg_cancel;
}

int main_dialogs_absent::preferences(main_window_ops&) { return absent("Preferences"); }
int main_dialogs_absent::about(main_window_ops&) { return absent("About"); }
int main_dialogs_absent::attach_account(main_window_ops&) { return absent("attach account"); }
int main_dialogs_absent::change_login_password(main_window_ops&) { return absent("change login password"); }
int main_dialogs_absent::enter_login_password(main_window_ops&, std::string&)
{
    return absent("enter login password");
}
int main_dialogs_absent::set_login_password(main_window_ops&, std::string&) { return absent("set login password"); }
int main_dialogs_absent::browser_login(main_window_ops&) { return absent("browser login"); }
int main_dialogs_absent::create_network(main_window_ops&) { return absent("create network"); }
int main_dialogs_absent::join_network(main_window_ops&) { return absent("join network"); }
int main_dialogs_absent::custom_status(main_window_ops&, std::string&) { return absent("custom status"); }
int main_dialogs_absent::network_access(main_window_ops&, const std::string&) { return absent("network access"); }
int main_dialogs_absent::gateway_settings(main_window_ops&, const std::string&) { return absent("gateway settings"); }

// The peer may have gone between the menu and here: nothing to diagnose.
int main_dialogs_absent::diagnose_peer(main_window_ops& main, const std::string& peer_id)
{
    auto it = u_.peers.find(peer_id);
    if (it == u_.peers.end() || !it->second)
        return dlg_cancel;
    CDialogDiagnostic dlg(u_, main.main_window(), false);
    dlg.AddTest(std::make_unique<DTPeer>(&dlg, u_, peer_id));
    dlg.mode = DIAG_peer;
    dlg.peer = it->second.get();
    return dlg.DoModal();
}

int main_dialogs_absent::self_diagnosis()
{
    CDialogDiagnostic dlg(u_, nullptr, true);
    return dlg.DoModal();
}

void main_dialogs_absent::show_notification(main_window_ops&, const notification_answer&)
{
    absent("notification");
}

std::unique_ptr<peer_window> main_dialogs_absent::open_peer_window(main_window_ops&, const std::string&)
{
    absent("peer properties");
    return nullptr;
}
