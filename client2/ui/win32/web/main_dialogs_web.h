#pragma once

// The program's main_dialogs with the two windows that host a web view:
// the browser login and the notification window. They live in this library
// of their own, so the rest of the windows and their tests never load Qt
// WebEngine; every other entry is main_dialogs_widgets'.

#include "client2/ui/win32/app/main_dialogs_widgets.h"

#include <memory>

class CDialogNotification;
class browser_login_worker;

class main_dialogs_web final : public main_dialogs_widgets {
public:
    // `worker`: the program's browser-login worker; it outlives this.
    main_dialogs_web(ui& u, browser_login_worker& worker);
    ~main_dialogs_web() override;

    // CDialogBrowserLogin, modally over the main window; the caller holds
    // attach_dialog_lock.
    int browser_login(main_window_ops& main) override;
    // The one notification window, made the first time.
    void show_notification(main_window_ops& main, const notification_answer& n) override;

    CDialogNotification* notification_window() const { return notification_.get(); }

private:
    ui& u_;
    browser_login_worker& worker_;
    std::unique_ptr<CDialogNotification> notification_;
};
