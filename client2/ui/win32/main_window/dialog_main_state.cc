// The main window and the engine's state record: page, address, status,
// power button, tray tip, error box, pending login password, UI mode, chat
// and menus.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/shared/cfg_secret.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/requests/dialog_result.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/main_window/main_app_ops.h"
#include "client2/ui/win32/main_window/main_status.h"
#include "client2/ui/win32/main_window/main_address.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QApplication>

namespace {

constexpr uint32_t STATE_online_now = 17;
constexpr uint8_t UPDATE_idle = 1;
constexpr uint8_t UPDATE_checking = 2;
constexpr uint8_t UPDATE_launched = 5;
constexpr uint32_t BITS_chat_on = 0x1000;
constexpr uint32_t UI_mode_hidden = 2;

QString state_text_of(uint32_t id) { return QString::fromStdString(lng_text(1, id, 0)); }

} // namespace

void CDialogMain::on_set_state(const shared_state& previous)
{
    // The installer runs: the monitor brings the new version up, whether or
    // not the window is still there.
    if (sta_.update_state == UPDATE_launched)
        app_.start_upgrade_monitor();
    if (app_.quit_requested())
        return;

    UpdatePage();
    address_menu_->show();
    status_line_->update();

    // Only the version check that this interface asked for prompts here.
    if (previous.update_state == UPDATE_checking && sta_.update_state == UPDATE_idle &&
        sta_.update_requester == u_.link.client_id.load())
        check_update();

    // The button shows what the engine does: on while it connects or is
    // online, off while it is offline or stopped by an error, when a press
    // logs in (OnPower) and the tip offers to power on.
    const bool on = !state_offline(sta_.state);
    if (on != power_on_) {
        power_on_ = on;
        power_->SetAlternate(on);
        power_->update();
    }
    power_->setToolTip(state_text_of(on ? IDS_TIP_POWER_OFF : IDS_TIP_POWER_ON));
    tray_->update_tip();

    // One box per error: a record that repeats the stopped state (another
    // field changed) does not ask again.
    if (previous.state != STATE_error && error_box_wanted(sta_, u_.link.client_id.load()))
        show_error_box(previous.state == STATE_online_now);

    if (sta_.state == STATE_online_now && !cfg_.pending_pass.empty()) {
        ui_ipc_send_set_pass(u_, cfg_.pending_pass, "");
        secret_wipe(cfg_.pending_pass);
        cfg_.pending_pass.clear();
    }

    const uint32_t mode = sta_.bits2 & 3;
    if (mode != (previous.bits2 & 3)) {
        if (mode == UI_mode_hidden) {
            enter_hidden_mode();
            return;
        }
        // A menu that is open (the tray's, the tree's, the bar's) belongs to
        // the mode that has gone.
        for (QWidget* popup = QApplication::activePopupWidget(); popup;) {
            popup->close();
            QWidget* next = QApplication::activePopupWidget();
            popup = next == popup ? nullptr : next;
        }
    }
    if (!(sta_.bits & BITS_chat_on)) {
        chats_->close_peer_chats();
        chats_->close_network_chats();
    }
    UpdateMenus();
}

void CDialogMain::show_error_box(bool was_online)
{
    error_box box;
    if (!error_box_of(sta_, was_online, login_refusal_of(sta_, cfg_.login_pass), box))
        return;
    if (box.retryable_after_online)
        log_assert_failed("!sta->retryable", __FILE__, __LINE__);
    const std::string text = error_box_text(box, sta_);
    if (!box.question) {
        // A refusal is a failure the user has to act on, not a notice.
        show_message_box(text, MB_MARKUP | (box.reason ? MB_ICONEXCLAMATION : MB_ICONASTERISK));
        return;
    }
    // Yes: the engine keeps trying until the servers answer.
    if (show_message_box(text, MB_MARKUP | MB_YESNO | MB_ICONQUESTION) == IDYES)
        ui_ipc_send_login(u_, 1);
}

void CDialogMain::enter_hidden_mode()
{
    sta_.window_mode = WMODE_minimised;
    sta_.changed = true;
    hide();
    cfg_.presence = false;
    cfg_.changed = true;
    chats_->close_peer_chats();
    chats_->close_network_chats();
    peer_windows_->close_all();
}
