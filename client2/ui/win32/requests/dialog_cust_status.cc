/*
 * Lets the user type a status text and hands it back in status when the dialog ends with IDOK.
 * Initialisation builds the controls, loads the preset and then follows each edit, so the member
 * string and the Set button stay in step with the field.
 */
#include "client2/ui/win32/requests/dialog_cust_status.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/controls/lng_translate.h"

namespace {

const dlg_template cust_status_template = {
    IDD_CUST_STATUS,
    "Online Status",
    180,
    74,
    {
        {IDC_TEXT1, dlg_kind::label, "", 7, 7, 166, 24, DLG_top | DLG_wrap},
        {IDC_STATUS, dlg_kind::edit, "", 7, 35, 166, 12},
        {IDOK, dlg_kind::default_button, "&Set", 69, 53, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 123, 53, 50, 14},
    },
};

} // namespace

CDialogCustStatus::CDialogCustStatus(QWidget* parent) : ui_dialog(IDD_CUST_STATUS, parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogCustStatus::~CDialogCustStatus() = default;

bool CDialogCustStatus::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(cust_status_template);
    // The size is known only after the template has been built, so it is frozen here and not in
    // the constructor.
    setFixedSize(size());
    lng_translate_dialog(this);
    if (auto* line = item<QLabel>(IDC_TEXT1)) {
        // Plain text keeps Qt from reading a translated string that contains tags as rich text.
        line->setTextFormat(Qt::PlainText);
        line->setText(QString::fromStdString(lng_text(1, IDS_CUST_STATUS_INFO, 0)));
    }
    // The preset is loaded before the signal is connected, so the explicit EnableOk below sets the
    // button's first state.
    LoadText(IDC_STATUS, status, cust_status_max);
    if (auto* e = item<QLineEdit>(IDC_STATUS))
        connect(e, &QLineEdit::textChanged, this, [this] { EnableOk(); });
    EnableOk();
    return true;
}

void CDialogCustStatus::EnableOk()
{
    // The member changes with each keystroke, so after a cancel it may hold a half-typed text;
    // only IDOK makes it meaningful.
    TakeText(IDC_STATUS, status);
    if (auto* ok = item<QPushButton>(IDOK))
        ok->setEnabled(!status.empty());
}

void CDialogCustStatus::OnOK()
{
    TakeText(IDC_STATUS, status);
    // Enter reaches here with OK disabled as well.
    if (status.empty())
        return;
    EndDialog(IDOK);
}
