/*
 * Asks for a password and leaves it in text for the owner when the dialog ends with IDOK. With a
 * peer_id set, the dialog belongs to that peer and cancels itself once the peer is gone: this is
 * checked at the start, on OK and on each deletion notice. Listening runs from the end of
 * OnInitDialog to OnDestroy.
 */
#include "client2/ui/win32/dialog_set_password.h"

#include <QCheckBox>

#include "client2/ui/dialog_template.h"
#include "client2/ui/net_access_dialogs.h"
#include "client2/ui/ui_state.h"
#include "client2/ui/win32/lng_translate.h"

namespace {

const dlg_template set_password_template = {
    IDD_SET_PASS,
    "Set a Password",
    200,
    50,
    {
        {IDC_PASS, dlg_kind::password, "", 7, 7, 186, 12},
        {IDC_SHOW_PASS, dlg_kind::check_box, "S&how the password", 7, 25, 120, 10},
        {IDOK, dlg_kind::default_button, "&Set", 143, 30, 50, 14},
    },
};

} // namespace

CDialogSetPassword::CDialogSetPassword(ui& u, QWidget* parent) : ui_dialog(IDD_SET_PASS, parent), u_(u)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

// The password outlives the closed dialog in text and is wiped only with the object, so the owner
// must read it before then.
CDialogSetPassword::~CDialogSetPassword() { dlg_wipe(text); }

bool CDialogSetPassword::PeerGone() const
{
    // An empty id means that the password is not tied to a peer, so nothing can be gone.
    if (peer_id.empty())
        return false;
    auto it = u_.peers.find(peer_id);
    return it == u_.peers.end() || !it->second;
}

bool CDialogSetPassword::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    if (PeerGone()) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(set_password_template);
    setFixedSize(size());
    lng_translate_dialog(this);
    LoadText(IDC_PASS, text, set_password_max);
    // Keeps the edit's masking mode before the check box can change it; ShowPassword returns to
    // it.
    if (auto* edit = item<QLineEdit>(IDC_PASS))
        mask_ = edit->echoMode();
    if (auto* show = item<QCheckBox>(IDC_SHOW_PASS))
        connect(show, &QCheckBox::clicked, this, [this](bool checked) { ShowPassword(checked); });
    listen_.start(u_, this);
    return true;
}

void CDialogSetPassword::ShowPassword(bool show)
{
    if (auto* edit = item<QLineEdit>(IDC_PASS))
        edit->setEchoMode(show ? QLineEdit::Normal : mask_);
}

void CDialogSetPassword::OnOK()
{
    // Cancels before TakeText, so text keeps its earlier value.
    if (PeerGone()) {
        EndDialog(IDCANCEL);
        return;
    }
    TakeText(IDC_PASS, text);
    EndDialog(IDOK);
}

void CDialogSetPassword::OnDestroy() { listen_.stop(); }

void CDialogSetPassword::on_set_state(const shared_state&)
{
    if (!set_password_stays_open(u_.sta.bits2))
        EndDialog(IDCANCEL);
}

void CDialogSetPassword::on_del_peer(win32_peer* p)
{
    if (!peer_id.empty() && p && p->id == peer_id)
        EndDialog(IDCANCEL);
}
