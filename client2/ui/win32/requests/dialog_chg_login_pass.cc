/*
 * Collects the old login password and a new one typed twice, compares them with the stored
 * password, and sends the change. Text moves from the three fields into the three member strings
 * in TakeData; Check and SendRequest then work on those strings alone. They are wiped with the
 * dialog, so a caller that wants them has to read them before it is destroyed.
 */
#include "client2/ui/win32/requests/dialog_chg_login_pass.h"

#include "client2/shared/cfg_secret.h"
#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/files/ui_state.h"

namespace {

const dlg_template chg_login_pass_template = {
    IDD_CHG_LOGIN_PASS,
    "Change Login Password",
    200,
    84,
    {
        {IDC_LABEL1, dlg_kind::label, "Old password:", 7, 9, 70, 8},
        {IDC_OLD_PASS, dlg_kind::password, "", 80, 7, 113, 12},
        {IDC_LABEL2, dlg_kind::label, "Ne&w password:", 7, 27, 70, 8},
        {IDC_PASS, dlg_kind::password, "", 80, 25, 113, 12},
        {IDC_LABEL3, dlg_kind::label, "Con&firm password:", 7, 45, 70, 8},
        {IDC_CONFIRM, dlg_kind::password, "", 80, 43, 113, 12},
        {IDOK, dlg_kind::default_button, "C&hange", 89, 63, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 143, 63, 50, 14},
    },
};

} // namespace

CDialogChgLoginPass::CDialogChgLoginPass(ui& u, QWidget* parent) : request_dialog(chg_login_pass_template, u, parent)
{
}

CDialogChgLoginPass::~CDialogChgLoginPass()
{
    dlg_wipe(old_password);
    dlg_wipe(password);
    dlg_wipe(confirmation);
}

bool CDialogChgLoginPass::OnInitDialog()
{
    request_dialog::OnInitDialog();
    // A label cannot take the focus itself: the w of "Ne&w password:" reaches the field only
    // through the buddy. The base class runs first, as both controls must exist.
    SetBuddy(IDC_LABEL1, IDC_OLD_PASS);
    SetBuddy(IDC_LABEL2, IDC_PASS);
    SetBuddy(IDC_LABEL3, IDC_CONFIRM);
    return true;
}

void CDialogChgLoginPass::LoadData()
{
    // One limit serves all three fields; a confirmation cut shorter than the new password could
    // never match it.
    LoadPassword(IDC_OLD_PASS, old_password, cfg_secret_max);
    LoadPassword(IDC_PASS, password, cfg_secret_max);
    LoadPassword(IDC_CONFIRM, confirmation, cfg_secret_max);
}

void CDialogChgLoginPass::TakeData()
{
    TakeText(IDC_OLD_PASS, old_password);
    TakeText(IDC_PASS, password);
    TakeText(IDC_CONFIRM, confirmation);
}

dlg_check CDialogChgLoginPass::Check()
{
    return chg_login_pass_check(old_password, u_.cfg.login_pass, password, confirmation);
}

// The new password comes before the old one, the reverse of the order on screen. Both strings have
// the same type, so a swap would compile unnoticed.
void CDialogChgLoginPass::SendRequest() { chg_login_pass_send(u_, password, old_password); }

dlg_answer CDialogChgLoginPass::Answer(uint8_t result) { return chg_login_pass_answer(result); }

// Reads the state at the moment of the call, so the answer can change while the dialog is up.
bool CDialogChgLoginPass::StaysOpen() const { return u_.sta.state == STATE_online; }
