/*
 * Asks for a network id and an optional password and sends a join request, a second time if the
 * network wants a membership request. The shared network rules do the checking and the reading of
 * answers. What this dialog adds is request_flag: it goes out with each request, and OnOtherAnswer
 * uses it to tell the first such answer from the one after the user agreed.
 */
#include "client2/ui/win32/requests/dialog_join_net.h"

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/shell/message_box_ex.h"

namespace {

const dlg_template join_net_template = {
    IDD_JOIN_NET,
    "Join Network",
    186,
    79,
    {
        {IDC_LABEL1, dlg_kind::label, "Network ID:", 7, 9, 52, 8},
        {IDC_NAME, dlg_kind::edit, "", 62, 7, 117, 12},
        {IDC_LABEL2, dlg_kind::label, "Password:", 7, 27, 52, 8},
        {IDC_PASS, dlg_kind::password, "", 62, 25, 117, 12},
        {IDC_TEXT2, dlg_kind::label, "Leave blank if unknown.", 62, 39, 117, 8},
        {IDOK, dlg_kind::default_button, "&Join", 75, 58, 50, 14, DLG_disabled},
        {IDCANCEL, dlg_kind::button, "C&ancel", 129, 58, 50, 14},
    },
};

} // namespace

CDialogJoinNet::CDialogJoinNet(ui& u, QWidget* parent) : request_dialog(join_net_template, u, parent)
{
    SetKeyField(IDC_NAME);
}

CDialogJoinNet::~CDialogJoinNet() { dlg_wipe(password); }

void CDialogJoinNet::LoadData()
{
    LoadText(IDC_NAME, net_id, net_text_max);
    LoadPassword(IDC_PASS, password, net_password_max);
}

void CDialogJoinNet::TakeData()
{
    TakeText(IDC_NAME, net_id);
    TakeText(IDC_PASS, password);
}

// Only the id is checked, as a blank password is allowed.
dlg_check CDialogJoinNet::Check() { return join_net_check(net_id); }

void CDialogJoinNet::SendRequest() { ui_ipc_send_join_net(u_, net_id, password, request_flag); }

// The meaning of an answer can depend on whether a password was given, so that is passed along
// with the code.
dlg_answer CDialogJoinNet::Answer(uint8_t result) { return join_net_answer(result, password.empty()); }

bool CDialogJoinNet::StaysOpen() const { return dlg_stays_open(u_.sta.state, u_.sta.bits2, net_join_bit); }

void CDialogJoinNet::OnOtherAnswer(const dlg_answer&)
{
    // The network approves its members by hand. With the request flag set
    // the request is now pending.
    if (request_flag) {
        // The dialog is ended before the notice is shown, so the result is already set while the
        // box is open.
        EndDialog(IDOK);
        show_message_box(lng_text(1, IDS_JOIN_PENDING, 0), MB_ICONASTERISK);
        return;
    }
    // The dialog is still in its waiting state while this question is open, and events go on being
    // handled.
    int answer = show_message_box(lng_text(1, IDS_JOIN_REQ_REQUIRED, 0), MB_YESNO | MB_ICONQUESTION);
    // A state change may have ended the dialog while the question was open.
    if (closed())
        return;
    // The first request is over. The wait has to end before OnOK, so that the press counts as a
    // new attempt; after No, the user can change the fields and try again.
    SetWaiting(false);
    if (answer == IDYES) {
        // Set before OnOK, because SendRequest reads it. The first round sends 0, and after Yes
        // the second sends 1, so the same answer then takes the branch above.
        request_flag = 1;
        OnOK();
    }
}
