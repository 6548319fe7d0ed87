/*
 * Takes a new network password typed twice and sends it once both entries pass the check. The
 * public text members are the buffers between the edits and the code: opening loads them into the
 * controls, and OK takes them back, checks them, and either shows a balloon and stays open or
 * sends and ends. Listening starts after the controls and the balloon are ready.
 */
#include "client2/ui/win32/requests/dialog_net_password.h"

#include <QLineEdit>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/requests/net_access_dialogs.h"
#include "client2/ui/win32/controls/lng_translate.h"

namespace {

const dlg_template net_password_template = {
    IDD_NET_PASS,
    "Network Password",
    200,
    84,
    {
        {IDC_LABEL1, dlg_kind::label, "Network:", 7, 9, 70, 8},
        {IDC_NET_TEXT, dlg_kind::edit, "", 80, 7, 113, 12},
        {IDC_LABEL2, dlg_kind::label, "Ne&w password:", 7, 27, 70, 8},
        {IDC_PASS, dlg_kind::password, "", 80, 25, 113, 12},
        {IDC_LABEL3, dlg_kind::label, "Con&firm password:", 7, 45, 70, 8},
        {IDC_CONFIRM, dlg_kind::password, "", 80, 43, 113, 12},
        {IDOK, dlg_kind::default_button, "C&hange", 89, 63, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 143, 63, 50, 14},
    },
};

} // namespace

// The id is converted from UTF-8 to UTF-16 for display only; lookups and the request use the
// unconverted network_id_.
CDialogNetPassword::CDialogNetPassword(ui& u, const std::string& network_id, QWidget* parent)
    : ui_dialog(IDD_NET_PASS, parent), network_text(QString::fromStdString(network_id).toStdU16String()), u_(u),
      network_id_(network_id)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

CDialogNetPassword::~CDialogNetPassword()
{
    // Wiping in the destructor covers every way out alike: OK, Cancel, or an end forced by an
    // event.
    dlg_wipe(password);
    dlg_wipe(confirmation);
}

bool CDialogNetPassword::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    if (!net_lookup(u_, network_id_)) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(net_password_template);
    setFixedSize(size());
    // The limit is the text's own length, so the id is shown whole: an id of 11 UTF-16 units gets
    // a limit of 11.
    LoadText(IDC_NET_TEXT, network_text, int(network_text.size()));
    LoadPassword(IDC_PASS, password, net_password_max);
    LoadPassword(IDC_CONFIRM, confirmation, net_password_max);
    if (auto* net = item<QLineEdit>(IDC_NET_TEXT))
        net->setReadOnly(true);
    lng_translate_dialog(this);
    SetBuddy(IDC_LABEL2, IDC_PASS);
    SetBuddy(IDC_LABEL3, IDC_CONFIRM);
    balloon_.Create(this);
    listen_.start(u_, this);
    // The template's first edit is the read-only network id, so the focus is put on the password
    // field explicitly.
    if (auto* pass = item<QLineEdit>(IDC_PASS))
        pass->setFocus();
    return false;
}

void CDialogNetPassword::OnOK()
{
    if (!net_lookup(u_, network_id_)) {
        EndDialog(IDCANCEL);
        return;
    }
    TakeText(IDC_PASS, password);
    TakeText(IDC_CONFIRM, confirmation);
    // A result that tests true names the control at fault and the message for it. The dialog then
    // stays open with both entries still in the edits, and nothing is sent.
    if (dlg_check failed = net_pass_check(password, confirmation)) {
        balloon_.ShowError(failed->control, failed->text);
        return;
    }
    ui_ipc_send_set_net_pass(u_, network_id_, password);
    EndDialog(IDOK);
}

void CDialogNetPassword::OnDestroy() { listen_.stop(); }

void CDialogNetPassword::on_set_state(const shared_state&)
{
    // Tied to the password permission, not the access permission that the access dialog tests, so
    // losing one of them need not end both dialogs.
    if (!net_dialog_stays_open(u_, network_id_, NET_perm_password))
        EndDialog(IDCANCEL);
}

void CDialogNetPassword::on_del_network(win32_network* n)
{
    if (n && n->id == network_id_)
        EndDialog(IDCANCEL);
}
