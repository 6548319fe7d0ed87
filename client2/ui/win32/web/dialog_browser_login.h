#pragma once

// CDialogBrowserLogin: the window of the browser login (template 643,
// caption "Login"). Its content is the program's own page (resource 634):
// a left column that says why to register and offers the attach request by
// e-mail, and one right-hand panel per state of the login. The page's
// buttons reach the window through the web channel: onStart starts an
// attempt (the login refuses one while another is under way), onCancel
// cancels, onAttach runs CDialogAttachAccount while no attempt is under
// way, whose OK ends this window with 2. The window shows every state the
// login reports (its page word and the attach link's state); on success
// the deploy id and e-mail have gone to the engine, the main window comes
// to the front and the window ends with 1. Closing it ends a running
// attempt silently.
//
// The login itself lives on the worker's loop; the window drives it only
// through its browser_login_host, whose reports arrive as posted notices
// on the GUI thread. Run modally with attach_dialog_lock held by the
// caller. GUI thread only.

#include "client2/ui/web/browser_login_handoff.h"
#include "client2/ui/win32/web/dialog_html.h"

#include <memory>

class CDialogBrowserLogin;
class main_window_ops;
class ui;

// What the page sees of the window: its three handlers and nothing else
// (not the window's properties and slots).
class browser_login_page_bridge final : public QObject {
    Q_OBJECT
public:
    // A child of the window.
    explicit browser_login_page_bridge(CDialogBrowserLogin* dlg);
    Q_INVOKABLE void onStart();
    Q_INVOKABLE void onCancel();
    Q_INVOKABLE void onAttach();

private:
    CDialogBrowserLogin* dlg_;
};

class CDialogBrowserLogin final : public CDialogHtml, public browser_login_host_cb {
    Q_OBJECT
public:
    enum : int {
        IDD_BROWSER_LOGIN = 643,
        IDR_BROWSER_LOGIN_PAGE = 634,
        // The result when the attach request by e-mail went out instead.
        result_attach_sent = 2,
    };

    CDialogBrowserLogin(ui& u, browser_login_worker& worker, main_window_ops& main, QWidget* parent);
    ~CDialogBrowserLogin() override;

    bool OnInitDialog() override;

    void on_login_state(int state) override;
    void on_login_success(const std::string& deploy_id, const std::string& email) override;

    // The page's handlers, which its buttons reach through the web channel.
    void onStart();
    void onCancel();
    void onAttach();

    browser_login_host& host() { return *host_; }

protected:
    void PreparePageText(std::string& text) override;

private:
    void show_state(int state);
    void complete();

    ui& u_;
    main_window_ops& main_;
    std::unique_ptr<browser_login_host> host_;
};
