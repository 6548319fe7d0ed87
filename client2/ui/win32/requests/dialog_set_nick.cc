/*
 * Shows the present nickname beside an editable copy and sends the edited one on OK. Opening
 * copies the name from the session state into both members and loads them into the edits; OK reads
 * back only the new name, checks it and sends it. With no listener, the current name stays as it
 * was at opening, even if the session's name changes meanwhile.
 */
#include "client2/ui/win32/requests/dialog_set_nick.h"

#include <QLineEdit>

#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/lng_translate.h"

namespace {

const dlg_template set_nick_template = {
    IDD_SET_NICK,
    "Change client name",
    200,
    62,
    {
        {IDC_LABEL1, dlg_kind::label, "Current name", 7, 9, 60, 8},
        {IDC_NICK_CURRENT, dlg_kind::edit, "", 70, 7, 123, 12},
        {IDC_LABEL2, dlg_kind::label, "New name", 7, 27, 60, 8},
        {IDC_NICK_NEW, dlg_kind::edit, "", 70, 25, 123, 12},
        {IDOK, dlg_kind::default_button, "C&hange", 89, 43, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 143, 43, 50, 14},
    },
};

} // namespace

CDialogSetNick::CDialogSetNick(ui& u, QWidget* parent) : ui_dialog(IDD_SET_NICK, parent), u_(u)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogSetNick::~CDialogSetNick() = default;

bool CDialogSetNick::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(set_nick_template);
    setFixedSize(size());
    lng_translate_dialog(this);
    balloon_.Create(this);
    // The session holds the nickname in UTF-8, while the edits work in UTF-16. The members must be
    // set before LoadText passes them to the controls.
    current_name = QString::fromStdString(u_.sta.nickname).toStdU16String();
    new_name = current_name;
    LoadText(IDC_NICK_CURRENT, current_name, nick_max);
    LoadText(IDC_NICK_NEW, new_name, nick_max);
    if (auto* current = item<QLineEdit>(IDC_NICK_CURRENT))
        current->setReadOnly(true);
    if (auto* edit = item<QLineEdit>(IDC_NICK_NEW)) {
        edit->setFocus();
        // With the whole old name selected, the first key typed replaces it.
        edit->selectAll();
    }
    return false;
}

void CDialogSetNick::OnOK()
{
    TakeText(IDC_NICK_NEW, new_name);
    // A failed check keeps the dialog open with the typed text, so the user can correct it and
    // press OK again.
    if (dlg_check failed = set_nick_check(new_name)) {
        balloon_.ShowError(failed->control, failed->text);
        return;
    }
    set_nick_send(u_, new_name);
    EndDialog(IDOK);
}
