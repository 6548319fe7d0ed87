/*
 * Takes an e-mail address and a check box, sends them as an attach request and shows how it ended.
 * OnOK turns away a press that cannot lead to a request and leaves the rest to request_dialog,
 * which works through the overrides here. The fields email and attach_networks carry the input
 * from the controls to SendRequest, and email is used again for the closing message.
 */
#include "client2/ui/win32/requests/dialog_attach_account.h"

#include <QCheckBox>
#include <QLabel>

#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/win32/shell/message_box_ex.h"

namespace {

const dlg_template attach_account_template = {
    IDD_ATTACH_ACCOUNT,
    "Attach Client to Web Account",
    220,
    88,
    {
        {IDC_LABEL1, dlg_kind::label, "Web account ID (email address):", 7, 7, 206, 8},
        {IDC_EMAIL, dlg_kind::edit, "", 7, 18, 206, 12},
        {IDC_ATTACH_NETS, dlg_kind::check_box, "&Attach networks", 7, 34, 150, 10},
        {IDOK, dlg_kind::default_button, "A&ttach", 109, 49, 50, 14, DLG_disabled},
        {IDCANCEL, dlg_kind::button, "C&ancel", 163, 49, 50, 14},
        // What the dialog waits for while the request is with the servers.
        {IDC_TEXT1, dlg_kind::label, "", 7, 68, 206, 16, DLG_top | DLG_wrap},
    },
};

} // namespace

CDialogAttachAccount::CDialogAttachAccount(ui& u, QWidget* parent) : request_dialog(attach_account_template, u, parent)
{
    SetKeyField(IDC_EMAIL);
}

CDialogAttachAccount::~CDialogAttachAccount() = default;

bool CDialogAttachAccount::OnInitDialog()
{
    request_dialog::OnInitDialog();
    EnableOkFromKeyField();
    return true;
}

void CDialogAttachAccount::LoadData()
{
    LoadText(IDC_EMAIL, email, attach_email_max);
    // Any nonzero preset ticks the box, while TakeData writes back exactly 1 or 0: a preset of 5
    // returns as 1.
    if (auto* box = item<QCheckBox>(IDC_ATTACH_NETS))
        box->setChecked(attach_networks != 0);
}

void CDialogAttachAccount::TakeData()
{
    TakeText(IDC_EMAIL, email);
    if (auto* box = item<QCheckBox>(IDC_ATTACH_NETS))
        attach_networks = box->isChecked() ? 1 : 0;
}

void CDialogAttachAccount::OnOK()
{
    // Tested before waiting(), so a press during a wait also gets the balloon once the session is
    // no longer online.
    if (u_.sta.state != STATE_online) {
        ShowError(IDOK, IDS_E_ATTACH_NOT_ONLINE);
        return;
    }
    // While a request is out the fields are not read here, and the press goes straight to the base
    // class.
    if (!waiting()) {
        // An empty address does nothing, without a balloon.
        TakeData();
        if (email.empty())
            return;
    }
    request_dialog::OnOK();
}

void CDialogAttachAccount::on_set_state(const shared_state&)
{
    // The waiting test keeps an idle dialog quiet when the session drops. Ending the wait
    // afterwards also means that a further state change brings no second balloon.
    if (waiting() && u_.sta.state != STATE_online) {
        ShowError(IDOK, IDS_E_ATTACH_NOT_ONLINE);
        SetWaiting(false);
    }
}

// No result means no objection: the one local rule, an address that is not empty, is already
// applied in OnOK.
dlg_check CDialogAttachAccount::Check() { return std::nullopt; }

void CDialogAttachAccount::SendRequest() { attach_send(u_, email, attach_networks != 0); }

dlg_answer CDialogAttachAccount::Answer(uint8_t result) { return attach_answer(result); }

bool CDialogAttachAccount::StaysOpen() const { return true; }

void CDialogAttachAccount::OnWaiting(bool waiting)
{
    // The limit in the text comes from the configured connection time-out, read when the wait
    // starts. Leaving the wait clears the line.
    if (auto* line = item<QLabel>(IDC_TEXT1))
        line->setText(waiting ? QString::fromStdString(attach_waiting_text(u_.cfg.conn_timeout)) : QString());
}

void CDialogAttachAccount::OnOtherAnswer(const dlg_answer& a)
{
    // The message is built first and shown after EndDialog, so its box appears once the dialog's
    // result is set. Without a message the result is IDOK.
    std::optional<attach_message> m = attach_end_message(a.code, email, u_.cfg.conn_timeout);
    EndDialog(m ? m->result : IDOK);
    if (m)
        show_message_box(m->text, m->style);
}
