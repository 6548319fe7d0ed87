/*
 * Runs a modal password prompt whose result is left in text for the caller. Opening fills the
 * controls from the caller's fields and then starts listening to the model, so that the prompt can
 * also end by itself when its peer goes or the account's state no longer allows it. OK copies the
 * edit back into text and checks it before the dialog ends.
 */
#include "client2/ui/win32/peer_window/dialog_set_password.h"

#include <QCheckBox>
#include <QLabel>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/net_access_dialogs.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/password_edit.h"

namespace {

const dlg_template set_password_template = {
    IDD_SET_PASS,
    "Set a Password",
    200,
    89,
    {
        {IDC_TEXT1, dlg_kind::label, "", 7, 7, 186, 24, DLG_top | DLG_wrap},
        {IDC_PASS, dlg_kind::password, "", 7, 35, 186, 12},
        {IDC_SHOW_PASS, dlg_kind::check_box, "S&how the password", 7, 53, 120, 10},
        {IDOK, dlg_kind::default_button, "&Set", 89, 68, 50, 14},
        {IDCANCEL, dlg_kind::button, "C&ancel", 143, 68, 50, 14},
    },
};

} // namespace

// The flags are listed in full, leaving a title bar with a close box and a border that cannot be
// dragged.
CDialogSetPassword::CDialogSetPassword(ui& u, QWidget* parent) : ui_dialog(IDD_SET_PASS, parent), u_(u)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

// The password is wiped with the dialog, so a caller must take its copy while the dialog object
// still lives.
CDialogSetPassword::~CDialogSetPassword() { dlg_wipe(text); }

// A prompt without a peer id is never gone, which lets general prompts pass the same checks.
bool CDialogSetPassword::PeerGone() const
{
    if (peer_id.empty())
        return false;
    auto* found = u_.find_peer(peer_id);
    return !found;
}

bool CDialogSetPassword::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    // Ends before the controls are built and before listening starts.
    if (PeerGone()) {
        EndDialog(IDCANCEL);
        return true;
    }
    BuildFromTemplate(set_password_template);
    setFixedSize(size());
    lng_translate_dialog(this);
    if (auto* line = item<QLabel>(IDC_TEXT1)) {
        // A peer's name comes from outside: never mark-up.
        line->setTextFormat(Qt::PlainText);
        line->setText(QString::fromStdString(InfoLine()));
    }
    // The two limits count differently: "é" is one code unit in the edit but two bytes of UTF-8,
    // so 10 bytes hold ten ASCII letters or five of these.
    if (max_bytes)
        LoadPassword(IDC_PASS, text, max_bytes);
    else
        LoadText(IDC_PASS, text, int(set_password_max));
    balloon_.Create(this);
    if (auto* show = item<QCheckBox>(IDC_SHOW_PASS))
        connect(show, &QCheckBox::clicked, this, [this](bool checked) { ShowPassword(checked); });
    // Started last, so that a callback finds the dialog complete.
    listen_.start(u_, this);
    return true;
}

// The caller's own words win; otherwise the peer is named by its nickname, or by its id when it
// has none or is not found.
std::string CDialogSetPassword::InfoLine() const
{
    if (!info.empty() || peer_id.empty())
        return info;
    auto* found = u_.find_peer(peer_id);
    const std::string name = found && !found->nickname.empty()
                                 ? found->nickname
                                 : peer_id;
    return lng_format_one(IDS_SET_PASS_FOR_PEER, name);
}

void CDialogSetPassword::ShowPassword(bool show)
{
    if (auto* edit = item<password_edit>(IDC_PASS))
        edit->set_shown(show);
}

// text is overwritten even when the check then fails and the prompt stays open, so its content
// counts only after IDOK.
void CDialogSetPassword::OnOK()
{
    if (PeerGone()) {
        EndDialog(IDCANCEL);
        return;
    }
    TakeText(IDC_PASS, text);
    if (dlg_check failed = set_password_check(text, max_bytes)) {
        balloon_.ShowErrorText(failed->control, password_too_long_words(0, max_bytes));
        return;
    }
    EndDialog(IDOK);
}

void CDialogSetPassword::OnDestroy() { listen_.stop(); }

void CDialogSetPassword::on_set_state(const shared_state&)
{
    if (!set_password_stays_open(u_.sta.bits2))
        EndDialog(IDCANCEL);
}

// Compares ids, and a prompt bound to no peer ignores every removal.
void CDialogSetPassword::on_del_peer(win32_peer* p)
{
    if (!peer_id.empty() && p && p->id == peer_id)
        EndDialog(IDCANCEL);
}
