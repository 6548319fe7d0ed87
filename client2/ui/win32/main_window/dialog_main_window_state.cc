// The main window's states: minimised, hidden in the notification area,
// normal; its saved placement; its taskbar entry. Without a notification
// area a hidden window could not be found again, so closing and
// minimising leave it minimised on the taskbar instead.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {

// The user interface mode of the engine's state record: 2 keeps the
// program hidden.
bool ui_hidden_mode(const win32_state& s) { return (s.bits2 & 3) == 2; }

} // namespace

void CDialogMain::OnSysCommand(sys_command cmd)
{
    switch (cmd) {
    case sys_command::minimise:
        // The caption's button and the window manager both come here. With
        // a tray and no taskbar entry wanted the window is only hidden:
        // showMinimized() shows the window after its state change, which
        // would undo a hide made during that change.
        sta_.window_mode = WMODE_minimised;
        sta_.changed = true;
        if (!cfg_.taskbar && tray_->host_present()) {
            hide_keeping_place();
            return;
        }
        if (!ui_window_has_taskbar_button(this))
            ShowInTaskbar(true);
        if (!isMinimized())
            showMinimized();
        return;
    case sys_command::restore:
        if (sta_.window_mode == WMODE_tray && cfg_.taskbar)
            ShowInTaskbar(true);
        sta_.window_mode = WMODE_normal;
        sta_.changed = true;
        showNormal();
        return;
    case sys_command::close:
        close();
        return;
    }
}

void CDialogMain::changeEvent(QEvent* e)
{
    CxDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    // The window manager minimises and restores by itself too (a key, the
    // taskbar); its minimise takes the caption's path, so that both end
    // the same (a window the manager minimised is not minimised again).
    const bool was = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !was && sta_.window_mode != WMODE_minimised) {
        OnSysCommand(sys_command::minimise);
    } else if (!isMinimized() && was && isVisible() && sta_.window_mode != WMODE_normal) {
        if (sta_.window_mode == WMODE_tray && cfg_.taskbar)
            ShowInTaskbar(true);
        sta_.window_mode = WMODE_normal;
        sta_.changed = true;
    }
}

void CDialogMain::OnClose()
{
    if (ui_hidden_mode(sta_))
        return;
    peer_windows_->close_all();
    // The chat windows go out of sight with the main window but stay: a
    // message that came while one was hidden is in it, and "Show message"
    // from the tray shows that same window.
    chats_->hide_all();
    if (!tray_->host_present()) {
        OnSysCommand(sys_command::minimise);
        return;
    }
    sta_.window_mode = WMODE_tray;
    sta_.changed = true;
    // Hidden first: the taskbar entry of a window that is not shown goes
    // with its skip-taskbar state, which the window manager keeps.
    hide_keeping_place();
    ShowInTaskbar(false);
}

void CDialogMain::hide_keeping_place()
{
    // A window that the window manager placed has no place of its own in
    // Qt: mapped again, it would be placed afresh (openbox puts it 9 x 20
    // pixels further each time). The place the X server has now becomes
    // the window's own, asked for when it shows again. It is read from the
    // window's handle, which takes the learnt place at once: QWidget would
    // take it only from the window manager's notice, still to come, and
    // keep Qt's stale idea of the place until then.
    ui_learn_window_position(this);
    const QWindow* handle = windowHandle();
    const QRect place = handle ? handle->geometry() : geometry();
    const bool known = isVisible() && !isMinimized();
    hide();
    if (known)
        setGeometry(place);
}

void CDialogMain::SaveWindowRect()
{
    if (!isVisible() || isMinimized())
        return;
    const QRect g = geometry();
    win32_state& s = sta_;
    if (s.window_left == g.x() && s.window_top == g.y() && s.window_width == g.width() &&
        s.window_height == g.height())
        return;
    s.window_left = g.x();
    s.window_top = g.y();
    s.window_width = g.width();
    s.window_height = g.height();
    s.changed = true;
}

void CDialogMain::moveEvent(QMoveEvent* e)
{
    CxDialog::moveEvent(e);
    SaveWindowRect();
}

void CDialogMain::RestoreWindow()
{
    if (ui_hidden_mode(sta_))
        return;
    if (sta_.window_mode == WMODE_tray && cfg_.taskbar)
        ShowInTaskbar(true);
    showNormal();
    raise();
    activateWindow();
    sta_.window_mode = WMODE_normal;
    sta_.changed = true;
}

void CDialogMain::BringToFront()
{
    // One activation request only: a second one that the window manager
    // reads late would undo a minimise that came between.
    if (isMinimized() || !isVisible()) {
        RestoreWindow();
        return;
    }
    raise();
    activateWindow();
}

void CDialogMain::ShowInTaskbar(bool show)
{
    ui_set_window_taskbar_button(this, show);
}

void CDialogMain::ShowAtStart()
{
    const bool tray = tray_->host_present();
    if (sta_.window_mode != WMODE_never_saved) {
        // A rectangle on a screen that is gone comes back into the nearest
        // work area.
        ui_placement pl{sta_.window_left, sta_.window_top, sta_.window_width, sta_.window_height};
        setGeometry(pl.x, pl.y, pl.width, pl.height);
        ui_fit_window_into_work_area(this, pl, minimumWidth(), minimumHeight());
    }
    ShowInTaskbar(cfg_.taskbar || !tray);
    if (ui_hidden_mode(sta_)) {
        hide();
    } else if (sta_.window_mode == WMODE_minimised || (sta_.window_mode == WMODE_tray && !tray)) {
        if (cfg_.taskbar || !tray) {
            sta_.window_mode = WMODE_minimised;
            showMinimized();
        } else {
            hide();
        }
    } else if (sta_.window_mode == WMODE_tray) {
        hide();
    } else {
        show();
        if (sta_.window_mode == WMODE_never_saved) {
            sta_.window_mode = WMODE_normal;
            SaveWindowRect();
            sta_.changed = true;
        }
    }
}

void CDialogMain::FoldAction()
{
    if (tray_->pop_message())
        return;
    if (sta_.window_mode == WMODE_minimised || sta_.window_mode == WMODE_tray) {
        RestoreWindow();
        return;
    }
    if (ui_hidden_mode(sta_))
        return;
    if (cfg_.taskbar)
        showMinimized();
    else
        hide_keeping_place();
    sta_.window_mode = WMODE_minimised;
    sta_.changed = true;
}
