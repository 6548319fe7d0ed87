// The power button: online or offline, with what a first start and the
// login password need on the way; and the engine's request to attach the
// client to an account.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/shared/cfg_secret.h"
#include "client2/ui/desktop/computer_name.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/host_name.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

constexpr uint32_t STATE_offline_limit = 3; // states below it are offline
constexpr uint32_t BITS_login_pass = 0x80000000; // a login password is set
constexpr uint32_t BITS2_ask_login_pass = 0x10;
constexpr uint32_t ERROR_login_denied = 8;

} // namespace

void CDialogMain::OnPower()
{
    if (power_running_) {
        // Its prompt is open (or the computer's name is being looked up).
        if (QWidget* prompt = QApplication::activeModalWidget()) {
            prompt->raise();
            prompt->activateWindow();
        }
        return;
    }
    if (cfg_.break_io && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)) {
        ui_ipc_send_break_io(u_);
        return;
    }
    if (sta_.state >= STATE_offline_limit) {
        ui_ipc_send_disconnect(u_);
        return;
    }
    power_running_ = true;
    if (sta_.create_acc) {
        if (cfg_.auto_nick.empty()) {
            // The first login names the client after the computer; the
            // resolver may take its time, so the rest waits for it.
            if (name_job_.start([this](const std::string& name) {
                    cfg_.pending_nick = name;
                    power_offline();
                }))
                return;
            cfg_.pending_nick = computer_name_choose(os_host_name(), "");
        } else {
            cfg_.pending_nick.clear();
        }
    }
    power_offline();
}

void CDialogMain::power_offline()
{
    struct end_of_run {
        bool& running;
        ~end_of_run() { running = false; }
    } end{power_running_};

    if (sta_.create_acc && !cfg_.deploy_pending) {
        ui_ipc_send_login(u_, 0);
        attach_lock_hold hold;
        dialogs_.browser_login(*this);
        return;
    }
    const uint32_t ui_mode = sta_.bits2 & 3;
    if (!(sta_.bits & BITS_login_pass)) {
        if ((sta_.bits2 & BITS2_ask_login_pass) && ui_mode != 0) {
            std::string typed;
            const int rc = dialogs_.set_login_password(*this, typed);
            if (rc != dlg_ok) {
                secret_wipe(typed);
                return;
            }
            // Sent with set_pass once the engine is online.
            secret_wipe(cfg_.pending_pass);
            cfg_.pending_pass = std::move(typed);
        }
    } else if (!cfg_.save_pass || sta_.error == ERROR_login_denied) {
        std::string typed;
        const int rc = dialogs_.enter_login_password(*this, typed);
        if (rc != dlg_ok) {
            secret_wipe(typed);
            return;
        }
        secret_wipe(cfg_.login_pass);
        cfg_.login_pass = std::move(typed);
        // Another login may have logged the engine in while the prompt was
        // open: the engine then keeps the password it logged in with, and
        // the answer says that this one was not used.
        ui_ipc_send_set_config_for_login(u_);
    }
    ui_ipc_send_login(u_, 0);
}

void CDialogMain::on_attach_needed()
{
    attach_lock& lock = attach_dialog_lock();
    if (!lock.try_lock_first()) {
        // An account window is open already (Preferences, the attach
        // dialog, another browser login): it is the one to use.
        lock.unlock();
        return;
    }
    if (sta_.window_mode == WMODE_minimised || sta_.window_mode == WMODE_tray)
        RestoreWindow();
    dialogs_.browser_login(*this);
    lock.unlock();
}
