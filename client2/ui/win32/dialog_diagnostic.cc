/*
 * Builds a window with an introduction, one label per test name and a close button; it lists the
 * names and runs no test. The names and the unreachable flag are read once, in OnInitDialog, so
 * AddTest and set_engine_unreachable have an effect on the window only before that.
 */
#include "client2/ui/win32/dialog_diagnostic.h"

#include "client2/ui/lng.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum : uint32_t {
    IDS_DIAG_HEADER1 = 617, // the engine cannot be reached
    IDS_DIAG_HEADER2 = 619,
    IDS_APP_NAME = 149,
    IDD_DIAGNOSTIC = 652,
};

} // namespace

CDialogDiagnostic::CDialogDiagnostic(QWidget* parent, bool default_tests) : CxDialog(IDD_DIAGNOSTIC, parent)
{
    if (default_tests) {
        for (const char* t : {"DTService", "DTConfig", "DTDriverFiles"})
            tests_.push_back(t);
    }
}

bool CDialogDiagnostic::OnInitDialog()
{
    CxDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(lng_text(1, IDS_APP_NAME, 0)));
    auto* layout = new QVBoxLayout(this);
    uint32_t id = engine_unreachable_ ? IDS_DIAG_HEADER1 : IDS_DIAG_HEADER2;
    // The dialog is the parent and deletes the label, so intro_ must not be deleted separately.
    intro_ = new QLabel(QString::fromStdString(lng_text(1, id, 0)), this);
    intro_->setWordWrap(true);
    intro_->setObjectName("introduction");
    layout->addWidget(intro_);
    for (const std::string& t : tests_) {
        auto* l = new QLabel(QString::fromStdString(t), this);
        l->setObjectName(QString::fromStdString(t));
        layout->addWidget(l);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Qt gives the Close button the reject role, so a click emits rejected and never accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    return true;
}
