/*
 * Two prompts that only collect a login password and leave its use to the caller. The first takes
 * an existing password and guards against an empty one by disabling OK; the second takes a new
 * password twice and checks both when OK is pressed, pointing at the failing field with a balloon.
 * Both build themselves from a template and wipe their strings on destruction, so the caller has
 * to read the password while the dialog object still exists.
 */
#include "client2/ui/win32/requests/dialog_login_pass.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client2/shared/cfg_secret.h"
#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/lng_translate.h"

namespace {

const dlg_template login_pass_template = {
    IDD_LOGIN_PASS,
    "Enter Login Password",
    200,
    74,
    {
        {IDC_TEXT1, dlg_kind::label, "", 7, 7, 186, 24, DLG_top | DLG_wrap},
        {IDC_PASS, dlg_kind::password, "", 7, 35, 186, 12},
        {IDOK, dlg_kind::default_button, "OK", 89, 53, 50, 14, DLG_disabled},
        {IDCANCEL, dlg_kind::button, "C&ancel", 143, 53, 50, 14},
    },
};

// Unlike the template above, OK starts enabled: here bad input is answered with a balloon and not
// with a greyed button.
const dlg_template set_login_pass_template = {
    IDD_SET_LOGIN_PASS,
    "Set Login Password",
    220,
    110,
    {
        {IDC_TEXT1, dlg_kind::label, "", 7, 7, 206, 40},
        {IDC_LABEL2, dlg_kind::label, "&Enter password:", 7, 54, 70, 8},
        {IDC_PASS, dlg_kind::password, "", 80, 52, 133, 12},
        {IDC_LABEL3, dlg_kind::label, "Con&firm password:", 7, 70, 70, 8},
        {IDC_CONFIRM, dlg_kind::password, "", 80, 68, 133, 12},
        {IDOK, dlg_kind::default_button, "&Set", 109, 89, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 163, 89, 50, 14},
    },
};

constexpr uint32_t STATE_offline = 2;

// Both constructors call this before the window is shown, as setWindowFlags hides a widget that is
// already visible.
void fixed_dialog(ui_dialog& d)
{
    d.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                     Qt::MSWindowsFixedSizeDialogHint);
}

} // namespace

CDialogLoginPass::CDialogLoginPass(QWidget* parent) : ui_dialog(IDD_LOGIN_PASS, parent) { fixed_dialog(*this); }

CDialogLoginPass::~CDialogLoginPass() { dlg_wipe(password); }

bool CDialogLoginPass::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(login_pass_template);
    setFixedSize(size());
    // The information line is filled after the translation pass, so the text set below is the one
    // that stays.
    lng_translate_dialog(this);
    if (auto* line = item<QLabel>(IDC_TEXT1)) {
        line->setTextFormat(Qt::PlainText);
        line->setText(QString::fromStdString(lng_text(1, IDS_LOGIN_PASS_INFO, 0)));
    }
    // Loaded before the signal is connected, so the button's first state comes from the direct
    // EnableOk call below.
    LoadPassword(IDC_PASS, password, cfg_secret_max);
    if (auto* e = item<QLineEdit>(IDC_PASS))
        connect(e, &QLineEdit::textChanged, this, [this] { EnableOk(); });
    EnableOk();
    return true;
}

// Asks the edit, which copies nothing: the password is taken once, at OK.
void CDialogLoginPass::EnableOk()
{
    auto* e = item<QLineEdit>(IDC_PASS);
    // If the edit is missing, OK is disabled, since there would be nothing to take.
    if (auto* ok = item<QPushButton>(IDOK))
        ok->setEnabled(e && !e->text().isEmpty());
}

void CDialogLoginPass::OnOK()
{
    TakeText(IDC_PASS, password);
    // Enter reaches here with OK disabled as well.
    if (password.empty())
        return;
    EndDialog(IDOK);
}

CDialogSetLoginPass::CDialogSetLoginPass(ui& u, QWidget* parent) : ui_dialog(IDD_SET_LOGIN_PASS, parent), u_(u)
{
    fixed_dialog(*this);
}

CDialogSetLoginPass::~CDialogSetLoginPass()
{
    dlg_wipe(password);
    dlg_wipe(confirmation);
}

bool CDialogSetLoginPass::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    BuildFromTemplate(set_login_pass_template);
    setFixedSize(size());
    LoadPassword(IDC_PASS, password, cfg_secret_max);
    LoadPassword(IDC_CONFIRM, confirmation, cfg_secret_max);
    lng_translate_dialog(this);
    // The mnemonics of these labels, such as the f of "Con&firm password:", need a buddy to move
    // the focus to.
    SetBuddy(IDC_LABEL2, IDC_PASS);
    SetBuddy(IDC_LABEL3, IDC_CONFIRM);
    // Has to exist before the first OnOK, which reports failed checks through it.
    balloon_.Create(this);
    if (auto* text = item<QLabel>(IDC_TEXT1)) {
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The variant is a language key and not the state itself: offline gives 2, and any other
        // state gives 1. It is chosen once, so a state change while the dialog is open does not
        // alter the text.
        const uint32_t variant = u_.sta.state == STATE_offline ? 2 : 1;
        text->setText(QString::fromStdString(lng_text(IDD_SET_LOGIN_PASS, IDC_TEXT1, variant)));
    }
    return true;
}

void CDialogSetLoginPass::OnOK()
{
    TakeText(IDC_PASS, password);
    TakeText(IDC_CONFIRM, confirmation);
    // A result means a failed check, with the control to point at and the text to show. The dialog
    // then stays open with the fields as typed.
    if (dlg_check failed = set_login_pass_check(password, confirmation)) {
        balloon_.ShowError(failed->control, failed->text);
        return;
    }
    EndDialog(IDOK);
}
