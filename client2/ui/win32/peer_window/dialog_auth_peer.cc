/*
 * Asks for a verdict on a peer's stored key and has the engine store it, with prompt_ deciding
 * what each event may do. Once the dialog is open it requests the key; the record's arrival shows
 * the fingerprint and updates the buttons. A click becomes a record that is sent to the engine,
 * and the engine's reply, not the click, ends the dialog with the chosen button.
 */
#include "client2/ui/win32/peer_window/dialog_auth_peer.h"

#include <QPushButton>

#include <ctime>

#include "client2/shared/ipc_types.h"
#include "client2/ui/win32/peer_window/peer_dialog_template.h"

namespace {

enum : uint32_t {
    IDC_LABEL1 = 1013,
    IDC_TEXT1 = 1014,
    IDC_LABEL2 = 1016,
    IDC_LABEL3 = 1018,
};

const dlg_template auth_peer_template = {
    IDD_AUTH_PEER,
    "Authenticate Peer",
    262,
    104,
    {
        {IDC_TEXT1, dlg_kind::label, "Please check the fingerprint of the key and decide if you trust the peer!",
         7, 7, 248, 18, DLG_top | DLG_wrap},
        {IDC_LABEL1, dlg_kind::label, "Name", 7, 31, 48, 8, DLG_top | DLG_wrap},
        {IDC_PEER_NAME, dlg_kind::readonly_edit, "", 58, 29, 197, 12},
        {IDC_LABEL2, dlg_kind::label, "Client ID", 7, 47, 48, 8, DLG_top | DLG_wrap},
        {IDC_PEER_ID, dlg_kind::readonly_edit, "", 58, 45, 197, 12},
        {IDC_LABEL3, dlg_kind::label, "Peer's key", 7, 63, 48, 8, DLG_top | DLG_wrap},
        {IDC_PEER_KEY, dlg_kind::readonly_edit, "", 58, 61, 197, 12},
        {IDYES, dlg_kind::button, "&Trust", 143, 83, 54, 14},
        {IDNO, dlg_kind::default_button, "&Don't trust", 201, 83, 54, 14},
    },
};

} // namespace

CDialogAuthPeer::CDialogAuthPeer(ui& u, const std::string& peer_id, QWidget* parent)
    : peer_key_dialog(IDD_AUTH_PEER, u, peer_id, "DialogAuthPeer", parent)
{
}

bool CDialogAuthPeer::OnInitDialog()
{
    // Without the peer no button is connected and nothing is asked of the engine.
    if (!open_for_peer(auth_peer_template))
        return true;
    for (uint32_t id : {IDYES, IDNO}) {
        auto* b = item<QPushButton>(id);
        // The id is captured by value because the handler runs long after the loop variable is
        // gone.
        connect(b, &QPushButton::clicked, this, [this, id] { OnAnswer(int(id)); });
    }
    enable_buttons();
    listen_and_ask();
    return true;
}

void CDialogAuthPeer::enable_buttons()
{
    for (uint32_t id : {IDYES, IDNO})
        item<QPushButton>(id)->setEnabled(prompt_.can_answer());
}

void CDialogAuthPeer::OnAnswer(int button)
{
    // The trust time is the wall clock read here, on the GUI thread: the
    // event loop's cached time belongs to the worker thread that turns it.
    peer_key rec;
    // "Don't trust" is a stored level too, so both buttons take the same way through the prompt; a
    // button other than IDYES counts as no trust.
    uint8_t level = button == IDYES ? KEY_TRUST_user : KEY_TRUST_none;
    switch (prompt_.trust(level, static_cast<uint32_t>(std::time(nullptr)), rec)) {
    case key_prompt_step::cancel:
        EndDialog(IDCANCEL);
        return;
    case key_prompt_step::none:
        return;
    case key_prompt_step::send:
        break;
    }
    send(rec);
    // Kept for on_peer_key_changed, which makes it the dialog's result. It is set before the
    // engine has confirmed anything, so answer() can be nonzero although the dialog then ends with
    // IDCANCEL; callers that need a stored answer go by the dialog's result.
    answer_ = button;
    enable_buttons();
}

void CDialogAuthPeer::on_get_peer_key(uint8_t result, const std::string& id, const peer_key& rec)
{
    // A record that the prompt does not take leaves the fingerprint and the buttons as they are.
    if (!prompt_.take_record(result, id, rec))
        return;
    show_fingerprint(IDC_PEER_KEY, rec.key);
    enable_buttons();
}

void CDialogAuthPeer::on_peer_key_changed(uint8_t result, const std::string& id)
{
    // Any other answer left the stored record as it was: the answer did
    // not hold (the main window says why when the engine could not save).
    if (prompt_.take_change(id))
        EndDialog(result == IPCR_ok ? answer_ : int(IDCANCEL));
}
