/*
 * Keeps the main window's status label in step with the state record and the configuration, and
 * turns the status menu commands into new values of the configuration's status fields. A command
 * that changes the status also sends the configuration and then runs update(), so the label
 * follows at once.
 */
#include "client2/ui/win32/main_window/main_status.h"

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/main_window/main_dialogs.h"

main_status::main_status(main_window_ops& window, ui& u, win32_config& cfg, win32_state& sta, main_dialogs& dialogs,
                         CxStatic& label)
    : window_(window), u_(u), cfg_(cfg), sta_(sta), dialogs_(dialogs), label_(label)
{
}

// The label is touched only when the line reports a change, while `out` is filled on each call, so
// a caller gets the current text even if nothing moved.
void main_status::update(std::string* out)
{
    status_line::result r = line_.update(sta_, cfg_);
    if (r.changed) {
        const QString text = QString::fromStdString(r.text);
        label_.setText(text);
        label_.SetBold(r.bold);
        // The line is cut to its width; a failure's words are longer.
        label_.setToolTip(text);
    }
    if (out)
        *out = line_.text();
}

bool main_status::on_command(uint32_t id)
{
    if (id < ID_STATUS_AVAILABLE || id > ID_STATUS_CUSTOM)
        return false;
    if (const char* status = status_text_for_command(id))
        cfg_.core_status = status;
    else {
        // Still true: the id was a status command, so main_tray::on_command must not go on to look
        // for another handler.
        if (sta_.state != STATE_online)
            return true;
        std::string text = cfg_.custom_status;
        if (dialogs_.custom_status(window_, text) != dlg_ok)
            return true;
        // Kept twice: custom_status is what the dialog starts from next time, core_status is the
        // status in force.
        cfg_.custom_status = text;
        cfg_.core_status = text;
    }
    cfg_.auto_away = false;
    ui_ipc_send_set_config(u_);
    update();
    return true;
}

void main_status::check_item(QMenu* popup)
{
    cx_menu_radio_check(popup, cx_menu_item::command(ID_STATUS_AVAILABLE), cx_menu_item::command(ID_STATUS_CUSTOM),
                        cx_menu_item::command(status_command_for(cfg_.core_status)));
}
