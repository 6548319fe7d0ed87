#include "client2/ui/win32/web/dialog_notification.h"

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/web/notification_link.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/web/dialog_browser_login.h"
#include "client2/ui/win32/web/dialog_html.h"
#include "common/log.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace {

const dlg_template notification_template = {
    CDialogNotification::IDD_NOTIFICATION,
    "Notification",
    266,
    226,
    {
        {CDialogNotification::IDC_DONTSHOWAGAIN, dlg_kind::check_box, "Don't show again", 7, 209, 150, 10},
        {CDialogNotification::IDC_CLOSE, dlg_kind::button, "&Close", 209, 207, 50, 14},
    },
};

// The largest page the window makes: a size from the server beyond it (or
// a count that reads as negative) would make a window no screen shows.
constexpr int64_t largest_page = 16384;

int page_extent(uint32_t asked)
{
    return int(std::clamp<int64_t>(int64_t(asked) - 1, 1, largest_page));
}

// Every navigation of the page passes the window's link check.
class notification_page final : public QWebEnginePage {
public:
    notification_page(CDialogNotification* owner, QObject* parent) : QWebEnginePage(parent), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return !owner_->HandleLink(url); }

private:
    CDialogNotification* owner_;
};

bool web_address(const QUrl& url) { return url.scheme() == "http" || url.scheme() == "https"; }

} // namespace

CDialogNotification::CDialogNotification(ui& u, browser_login_worker& worker, main_window_ops& main)
    : ui_dialog(IDD_NOTIFICATION, nullptr), u_(u), worker_(worker), main_(main)
{
}

CDialogNotification::~CDialogNotification()
{
    if (view_)
        view_->stop();
    created_ = false;
}

bool CDialogNotification::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(notification_template);
    close_ = item<QPushButton>(IDC_CLOSE);
    dont_show_ = item<QCheckBox>(IDC_DONTSHOWAGAIN);
    dont_show_->hide();
    connect(close_, &QPushButton::clicked, this, [this] { OnClose(); });

    // The window's own background is white; the controls keep theirs.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    view_ = new QWebEngineView(this);
    ui_set_control_id(view_, IDC_BROWSER);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new notification_page(this, view_);
    view_->setPage(page);
    web_window_escape_cancels(this);
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& r) {
        // A page that would open a window: a login link opens the browser
        // login, any other web address the user's browser.
        if (!HandleLink(r.requestedUrl()))
            ui_shell_open(r.requestedUrl().toString(QUrl::FullyEncoded).toStdString());
    });

    const int w = width(), h = height();
    view_->setGeometry(0, 0, w, h - strip_height);
    close_from_right_ = w - close_->x();
    close_below_ = close_->y() - (h - strip_height);
    check_below_ = dont_show_->y() - (h - strip_height);
    setMinimumSize(min_width, min_height);
    created_ = true;
    return true;
}

void CDialogNotification::relayout()
{
    if (!created_)
        return;
    const int w = width(), h = height();
    const int bottom = std::max(0, h - strip_height);
    view_->setGeometry(0, 0, w, bottom);
    close_->move(w - close_from_right_, bottom + close_below_);
    dont_show_->move(dont_show_->x(), bottom + check_below_);
}

void CDialogNotification::resizeEvent(QResizeEvent* e)
{
    ui_dialog::resizeEvent(e);
    relayout();
}

void CDialogNotification::ShowNotification(const notification_answer& n)
{
    if (!initialised())
        OnInitDialog();
    setWindowIcon(load_icon_resource(129));
    n_ = n;

    // The page takes the size the notification asks for (one pixel less, as
    // the design's browser frame did); the window grows or shrinks with it
    // and its client area is centred on the primary screen.
    const int page_w = page_extent(n.width), page_h = page_extent(n.height);
    const int dx = page_w - view_->width(), dy = page_h - view_->height();
    const int client_w = width() + dx, client_h = height() + dy;
    // Never larger than what was asked: the user's smallest drag is the
    // design's 400 x 300, or the notification's own size when smaller.
    setMinimumSize(std::min(min_width, client_w), std::min(min_height, client_h));
    QRect screen(0, 0, client_w, client_h);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    setGeometry(screen.x() + (screen.width() - client_w) / 2, screen.y() + (screen.height() - client_h) / 2, client_w,
                client_h);
    relayout();
    view_->setGeometry(view_->x(), view_->y(), page_w, page_h);

    view_->setUrl(QUrl(QStringLiteral("about:blank")));
    const QUrl url(QString::fromUtf8(n.url.data(), qsizetype(n.url.size())));
    if (url.isValid() && web_address(url))
        view_->setUrl(url);
    else
        log_printf("ui: notification address is not a web address, not shown\n");

    dont_show_->setChecked(u_.cfg.notif_priority == 0);
    dont_show_->setEnabled(n.priority != 0);
    dont_show_->setVisible(n.priority != 0);
    show();
    raise();
    activateWindow();
}

void CDialogNotification::OnClose()
{
    if (view_)
        view_->stop();
    hide();
    u_.cfg.notif_priority = dont_show_->isChecked() ? 0 : 1;
    u_.cfg.changed = true;
}

bool CDialogNotification::HandleLink(const QUrl& url)
{
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (notification_link_check(text, u_.cfg.home_site) != LINK_login)
        return false;
    QMetaObject::invokeMethod(this, [this] { open_browser_login(); }, Qt::QueuedConnection);
    return true;
}

void CDialogNotification::open_browser_login()
{
    attach_lock& lock = attach_dialog_lock();
    if (lock.try_lock_first()) {
        CDialogBrowserLogin dlg(u_, worker_, main_, this);
        dlg.DoModal();
    } else {
        log_printf("ui: notification login link: another account window is open\n");
    }
    lock.unlock();
}
