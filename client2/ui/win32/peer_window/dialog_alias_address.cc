/*
 * Runs the prompt for a peer's alias address. OnInitDialog builds the controls from the template,
 * fills them and connects the buttons; OnSet and OnReset leave the result in `alias` and end the
 * dialog with IDOK. A text that does not parse brings up a message box and leaves the dialog open
 * for another try. The caller must set `peer_name` before the dialog opens, because it is read
 * once, while the texts are filled in.
 */
#include "client2/ui/win32/peer_window/dialog_alias_address.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client2/ui/requests/alias_address.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/peer_window/peer_dialog_template.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

constexpr uint32_t IDC_ALIAS_INFO = 1014; // IDC_TEXT1

const dlg_template alias_template = {
    IDD_IPADDR_SET,
    "Set IP Address",
    172,
    74,
    {
        {IDC_ALIAS_INFO, dlg_kind::label, "", 7, 7, 158, 24, DLG_top | DLG_wrap},
        {IDC_ALIAS_EDIT, dlg_kind::edit, "", 7, 35, 104, 12},
        {IDC_SET, dlg_kind::default_button, "Set", 7, 53, 50, 14},
        {IDC_RESET, dlg_kind::button, "Reset", 61, 53, 50, 14},
        {IDCANCEL, dlg_kind::button, "Cancel", 115, 53, 50, 14},
    },
};

} // namespace

CDialogAliasAddress::CDialogAliasAddress(QWidget* parent, uint32_t alias, uint32_t own)
    : ui_dialog(IDD_IPADDR_SET, parent), alias(alias), own(own)
{
}

bool CDialogAliasAddress::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    // The controls must exist before they can be looked up by id, and the info text goes in after
    // the translation so that it has the last word.
    peer_dlg_build(this, alias_template);
    lng_translate_dialog(this);
    // The peer's name comes from outside: never mark-up.
    item<QLabel>(IDC_ALIAS_INFO)->setTextFormat(Qt::PlainText);
    item<QLabel>(IDC_ALIAS_INFO)->setText(QString::fromStdString(lng_format_one(IDS_ALIAS_INFO, peer_name)));
    item<QLineEdit>(IDC_ALIAS_EDIT)->setText(QString::fromStdString(alias_address_text(alias)));
    connect(item<QPushButton>(IDC_SET), &QPushButton::clicked, this, &CDialogAliasAddress::OnSet);
    connect(item<QPushButton>(IDC_RESET), &QPushButton::clicked, this, &CDialogAliasAddress::OnReset);
    return true;
}

// Called once an answer is taken and before EndDialog, so that a further click cannot run OnSet or
// OnReset again.
void CDialogAliasAddress::disable_buttons()
{
    item<QPushButton>(IDC_SET)->setEnabled(false);
    item<QPushButton>(IDC_RESET)->setEnabled(false);
}

void CDialogAliasAddress::OnSet()
{
    const alias_fault fault = alias_address_parse(ui_wide_to_utf8(item<QLineEdit>(IDC_ALIAS_EDIT)->text()), own, alias);
    if (fault != alias_fault::none) {
        show_message_box(alias_address_fault_text(fault, own), MB_ICONHAND);
        return;
    }
    disable_buttons();
    EndDialog(IDOK);
}

void CDialogAliasAddress::OnReset()
{
    alias = 0;
    disable_buttons();
    item<QLineEdit>(IDC_ALIAS_EDIT)->clear();
    EndDialog(IDOK);
}
