#pragma once

// CDialogNotification: the window that shows a server notification, a web
// page (template 641, caption "Notification"): the page above a strip of
// 40 pixels with Close (1223) and "Don't show again" (1225). The main
// window's dialogs own one for the life of the program, made on first use;
// ShowNotification fills it anew each time, hidden or shown.
//
// Close stops the page, hides the window and stores Notif.Priority (0 with
// the box checked, else 1); Escape and the caption's close button only hide
// it. Every navigation and new-window request of the page passes the link
// check: a login or sign-up link of the web site opens the browser login
// (under attach_dialog_lock, taken without waiting: while another account
// window holds it nothing opens) and is not followed; any other link is
// followed in the page, or for a new window, opened in the user's browser.
// GUI thread only.

#include "client2/ui/model/notification_downloader.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class QCheckBox;
class QPushButton;
class QUrl;
class QWebEngineView;
class browser_login_worker;
class main_window_ops;
class ui;

class CDialogNotification final : public ui_dialog {
    Q_OBJECT
public:
    enum : uint32_t {
        IDD_NOTIFICATION = 641,
        IDC_CLOSE = 1223,
        IDC_BROWSER = 1224,
        IDC_DONTSHOWAGAIN = 1225,
    };
    // The strip below the page, and the smallest size the user may drag.
    static constexpr int strip_height = 40;
    static constexpr int min_width = 400;
    static constexpr int min_height = 300;

    CDialogNotification(ui& u, browser_login_worker& worker, main_window_ops& main);
    ~CDialogNotification() override;

    bool OnInitDialog() override;
    void ShowNotification(const notification_answer& n);

    // The Close button's work.
    void OnClose();

    bool created() const { return created_; }
    const notification_answer& shown() const { return n_; }
    QWebEngineView* view() const { return view_; }
    QPushButton* close_button() const { return close_; }
    QCheckBox* dont_show_again() const { return dont_show_; }

    // The link check of one navigation or new-window request: true when it
    // is a login link, which then opens the browser login on a turn of its
    // own (never inside the page's callback).
    bool HandleLink(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();
    void open_browser_login();

    ui& u_;
    browser_login_worker& worker_;
    main_window_ops& main_;
    notification_answer n_;
    bool created_ = false;
    QWebEngineView* view_ = nullptr;
    QPushButton* close_ = nullptr;
    QCheckBox* dont_show_ = nullptr;
    // Where the relayout keeps the buttons: Close's left edge from the
    // right edge, and both buttons' tops from the page's bottom.
    int close_from_right_ = 0;
    int close_below_ = 0;
    int check_below_ = 0;
};
