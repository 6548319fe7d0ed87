#include "client2/ui/win32/web/main_dialogs_web.h"

#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/win32/web/dialog_browser_login.h"
#include "client2/ui/win32/web/dialog_notification.h"

main_dialogs_web::main_dialogs_web(ui& u, browser_login_worker& worker)
    : main_dialogs_widgets(u), u_(u), worker_(worker)
{
}

main_dialogs_web::~main_dialogs_web() = default;

int main_dialogs_web::browser_login(main_window_ops& main)
{
    CDialogBrowserLogin dlg(u_, worker_, main, main.main_window());
    return dlg.DoModal();
}

void main_dialogs_web::show_notification(main_window_ops& main, const notification_answer& n)
{
    if (!notification_)
        notification_ = std::make_unique<CDialogNotification>(u_, worker_, main);
    notification_->ShowNotification(n);
}
