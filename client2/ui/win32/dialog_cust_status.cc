/*
 * Builds a fixed-size dialog that edits one text, status, and ends with IDOK only when that text
 * is not empty. Each edit copies the control into status and updates the button, so status follows
 * the typing even if the dialog is then closed without OK.
 */
#include "client2/ui/win32/dialog_cust_status.h"

#include <QPushButton>

#include "client2/ui/client_dialogs.h"
#include "client2/ui/dialog_template.h"
#include "client2/ui/win32/lng_translate.h"

#include <QLineEdit>

namespace {

const dlg_template cust_status_template = {
    IDD_CUST_STATUS,
    "Online Status",
    180,
    44,
    {
        {IDC_STATUS, dlg_kind::edit, "", 7, 7, 166, 12},
        {IDOK, dlg_kind::default_button, "&Set", 65, 24, 50, 14},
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
    // Pins whatever size the dialog has at this point, so it has to come after the template is
    // built.
    setFixedSize(size());
    lng_translate_dialog(this);
    LoadText(IDC_STATUS, status, cust_status_max);
    if (auto* e = item<QLineEdit>(IDC_STATUS))
        connect(e, &QLineEdit::textChanged, this, [this] { EnableOk(); });
    // The text was loaded before the signal was connected, so the button's first state is set by
    // hand.
    EnableOk();
    return true;
}

void CDialogCustStatus::EnableOk()
{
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
