#include "client2/ui/win32/web/dialog_html.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/web/web_sandbox.h"
#include "common/log.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

void web_resources_init()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(ui_web);
        return true;
    }();
    (void)done;
}

void web_window_escape_cancels(ui_dialog* dlg)
{
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), dlg);
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, dlg, [dlg] { dlg->OnCancel(); });
}

CDialogHtml::CDialogHtml(uint32_t template_id, std::string page_resource, QWidget* parent, ui_window_type type)
    : ui_dialog(template_id, parent, type), page_resource_(std::move(page_resource))
{
    web_resources_init();
}

CDialogHtml::~CDialogHtml() = default;

QWebEnginePage* CDialogHtml::page() const { return view_ ? view_->page() : nullptr; }

void CDialogHtml::PreparePageText(std::string&) {}

QWebEnginePage* CDialogHtml::MakePage(QWebEngineView* view) { return new QWebEnginePage(view); }

bool CDialogHtml::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    web_sandbox_log_once();
    view_ = new QWebEngineView(this);
    // The page is the program's own: no "Back", "Reload" or "Inspect".
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setPage(MakePage(view_));
    // Only the page's own load is judged: it is the program's, so a
    // failure there is the web engine's.
    connect(view_->page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (first_load_done_)
            return;
        first_load_done_ = true;
        if (ok)
            log_printf("bld: window %u shows its page\n", unsigned(template_id()));
        else
            page_failed("the page did not load");
    });
    connect(view_->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    page_failed("its renderer ended (status " + std::to_string(int(status)) + ", code " +
                                std::to_string(code) + ")");
            });
    web_window_escape_cancels(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(view_);

    // Prepared first and loaded once: the page's script then reads the
    // language's texts at its first run.
    page_loaded_ = true;
    QFile f(QString::fromStdString(page_resource_));
    std::string text;
    if (f.open(QIODevice::ReadOnly))
        text = f.readAll().toStdString();
    if (text.empty()) {
        log_printf("bld: page %s missing\n", page_resource_.c_str());
        page_failed("its page is missing");
        return true;
    }
    PreparePageText(text);
    view_->setHtml(QString::fromStdString(text), QUrl(QStringLiteral("qrc:///web/")));
    return true;
}

void CDialogHtml::page_failed(const std::string& why)
{
    if (failed_)
        return;
    failed_ = true;
    log_printf("bld: window %u cannot show its page: %s\n", unsigned(template_id()), why.c_str());
    QPointer<CDialogHtml> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->OnCancel();
        show_message_box(lng_text(1, IDS_WEB_E_PAGE, 0), MB_ICONHAND);
    });
}
