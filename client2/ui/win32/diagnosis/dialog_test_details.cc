#include "client2/ui/win32/diagnosis/dialog_test_details.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_report.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/local_time.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

enum : uint32_t {
    IDD_TEST_DETAILS = 659,
    IDC_TEXT = 1230,
    IDC_SAVE = 1232,
    IDOK_BUTTON = 1,
};

constexpr int client_width = 520;
constexpr int client_height = 400;

} // namespace

CDialogTestDetails::CDialogTestDetails(std::string text, QWidget* owner, std::string title, std::string shown)
    : CxDialog(IDD_TEST_DETAILS, owner),
      choose_path(ask_report_path),
      text_(std::move(text)),
      title_(std::move(title)),
      shown_(std::move(shown))
{
}

bool CDialogTestDetails::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    setWindowTitle(QStringLiteral("Summary"));
    resize(client_width, client_height);

    edit_ = new QPlainTextEdit(this);
    ui_set_control_id(edit_, IDC_TEXT);
    edit_->setGeometry(10, 10, 500, 344);
    // A line wider than the box wraps at its edge rather than hide its end
    // behind a sideways scroll: on a small screen or in a narrowed window.
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The report's columns are padded with blanks: they line up only when
    // every character is as wide as the next.
    edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab stops every eight characters, as a plain edit box has them.
    edit_->setTabStopDistance(8 * QFontMetricsF(edit_->font()).averageCharWidth());

    save_ = new QPushButton(QStringLiteral("Save as..."), this);
    ui_set_control_id(save_, IDC_SAVE);
    save_->setGeometry(10, 364, 90, 26);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] { save_report(); });

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ui_set_control_id(ok_, IDOK_BUTTON);
    ok_->setGeometry(420, 364, 90, 26);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });

    setWindowIcon(load_icon_resource(129));
    lng_translate_dialog(this);
    // A test's details are captioned with the test's name, whatever the
    // language file calls the summary.
    if (!title_.empty())
        setWindowTitle(QString::fromStdString(title_));

    // The box shows the text with plain line breaks; the file keeps "\r\n".
    QString shown = QString::fromStdString(shown_.empty() ? text_ : shown_);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(shown);

    layout_.Init(min_width, min_height, false);
    layout_.AddControl(IDC_TEXT, anchor_left | anchor_right | anchor_top | anchor_bottom, {});
    layout_.AddControl(IDOK_BUTTON, anchor_right | anchor_bottom, {});
    layout_.AddControl(IDC_SAVE, anchor_left | anchor_bottom, {});
    layout_.Start();
    fit_width();
    return true;
}

void CDialogTestDetails::fit_width()
{
    // The widest line as the box lays it out, its tabs at the box's stops.
    QTextOption option = edit_->document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    qreal widest = 0;
    for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next()) {
        QTextLayout line_layout(b.text(), edit_->font());
        line_layout.setTextOption(option);
        line_layout.beginLayout();
        QTextLine line = line_layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(1e6);
            widest = std::max(widest, line.naturalTextWidth());
        }
        line_layout.endLayout();
    }
    // The text's margins and the cursor inside the box, then the box's frame
    // and room for its vertical scroll bar, which narrows the text when the
    // text is taller than the box.
    const int need = int(std::ceil(widest + 2 * edit_->document()->documentMargin())) + 2 + 2 * edit_->frameWidth() +
                     edit_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit_->verticalScrollBar());
    const int grow = need - edit_->width();
    if (grow <= 0)
        return;
    // The window grows by as much, as far as the screen's work area holds it
    // with its frame; the layout grows the box with it.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* on = owner ? owner->screen() : screen();
    int width = this->width() + grow;
    if (on) {
        // The window manager frames it as it framed its owner.
        int frame = 0;
        if (owner && owner->isVisible())
            frame = owner->frameGeometry().width() - owner->width();
        else if (const QWindow* handle = windowHandle())
            frame = handle->frameMargins().left() + handle->frameMargins().right();
        width = std::min(width, on->availableGeometry().width() - frame);
    }
    if (width > this->width())
        resize(width, height());
}

void CDialogTestDetails::close_window()
{
    open = false;
    hide();
    emit closed();
}

void CDialogTestDetails::OnOK()
{
    close_window();
}

void CDialogTestDetails::OnCancel()
{
    close_window();
}

void CDialogTestDetails::save_report()
{
    const std::string path = choose_path ? choose_path(this) : std::string();
    if (path.empty())
        return;
    const std::string bytes = diag_report_file(text_, local_time_now());
    if (!os_write_file(path, bytes.data(), bytes.size())) {
        log_printf("ui: self-diagnosis: cannot write [%s]: %s\n", path.c_str(), strerror(errno));
        show_message_box(diag_text(IDS_DIAG_FILE_ERROR), MB_ICONHAND);
        return;
    }
    log_printf("ui: self-diagnosis: report saved to [%s]\n", path.c_str());
}

std::string ask_report_path(QWidget* parent)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    // The filter's names are fixed English texts, not translated. "All
    // files" is "*": on Linux "*.*" would hide the names without a dot.
    dlg.setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    dlg.selectFile(QStringLiteral("tarnell_test_report.txt"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().front().toStdString();
}

void show_test_details(const std::string& text, QWidget* owner, const std::string& title, const std::string& shown)
{
    QPointer<CDialogTestDetails> dlg = new CDialogTestDetails(text, owner, title, shown);
    dlg->Create();
    dlg->open = true;
    QEventLoop wait;
    QObject::connect(dlg, &CDialogTestDetails::closed, &wait, &QEventLoop::quit);
    if (dlg->open)
        wait.exec();
    delete dlg.data();
}
