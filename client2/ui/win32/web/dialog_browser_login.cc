#include "client2/ui/win32/web/dialog_browser_login.h"

#include "client2/ui/web/browser_login_page.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/web/login_client_info.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/win32/requests/dialog_attach_account.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/main_window/main_window_ops.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "common/log.h"

#include <QMetaObject>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>

namespace {

// The script reports how it went: a page that is not (yet) the program's
// own, or a script error, leaves the page as it was.
enum : uint32_t {
    page_update_failed = 0x80004005,
};

} // namespace

browser_login_page_bridge::browser_login_page_bridge(CDialogBrowserLogin* dlg) : QObject(dlg), dlg_(dlg) {}

void browser_login_page_bridge::onStart() { dlg_->onStart(); }
void browser_login_page_bridge::onCancel() { dlg_->onCancel(); }
void browser_login_page_bridge::onAttach() { dlg_->onAttach(); }

CDialogBrowserLogin::CDialogBrowserLogin(ui& u, browser_login_worker& worker, main_window_ops& main,
                                         QWidget* parent)
    : CDialogHtml(IDD_BROWSER_LOGIN, ":/web/" + std::to_string(IDR_BROWSER_LOGIN_PAGE) + ".html", parent), u_(u),
      main_(main), host_(std::make_unique<browser_login_host>(worker, u.link, this, login_client_info_make(u.cfg)))
{
    setWindowTitle(QStringLiteral("Login"));
    setWindowIcon(load_icon_resource(129));
    resize(780, 520);
}

CDialogBrowserLogin::~CDialogBrowserLogin() = default;

bool CDialogBrowserLogin::OnInitDialog()
{
    CDialogHtml::OnInitDialog();
    // The page's buttons reach the window's handlers through the bridge,
    // the one object the channel offers the page.
    auto* channel = new QWebChannel(page());
    channel->registerObject(QStringLiteral("dialog"), new browser_login_page_bridge(this));
    page()->setWebChannel(channel);
    lng_translate_dialog(this);
    return true;
}

void CDialogBrowserLogin::PreparePageText(std::string& text)
{
    text = browser_login_page_prepare(text, lng_browser_login_texts());
}

void CDialogBrowserLogin::onStart()
{
    if (host_->state() >= BL_start_login)
        return;
    host_->start(u_.cfg.home_site);
}

void CDialogBrowserLogin::onCancel() { host_->cancel(); }

void CDialogBrowserLogin::onAttach()
{
    if (host_->state() >= BL_start_login)
        return;
    CDialogAttachAccount dlg(u_, this);
    if (dlg.DoModal() == IDOK)
        EndDialog(result_attach_sent);
}

void CDialogBrowserLogin::on_login_state(int state) { show_state(state); }

void CDialogBrowserLogin::on_login_success(const std::string&, const std::string&)
{
    // The host has sent deployid; the window ends on its own turn, as the
    // host's delivery must not see its owner go.
    QMetaObject::invokeMethod(this, [this] { complete(); }, Qt::QueuedConnection);
}

void CDialogBrowserLogin::complete()
{
    main_.BringToFront();
    EndDialog(IDOK);
}

void CDialogBrowserLogin::show_state(int state)
{
    const std::string script = "(function () { try { " + browser_login_state_script(state) +
                               " return 0; } catch (e) { return 1; } })()";
    QPointer<CDialogBrowserLogin> self(this);
    page()->runJavaScript(QString::fromStdString(script), [self](const QVariant& rc) {
        if (!self || (rc.isValid() && rc.toInt() == 0))
            return;
        log_printf("bld: failed to update dialog state, error: 0x%08X\n", page_update_failed);
    });
}
