/*
 * Lets the user replace a peer's cached key by the one it presented, with prompt_ keeping track of
 * the exchange. The received key is copied from the model at opening, while the cached one arrives
 * later from the engine; Update needs both. Since received_ is not refreshed afterwards, the key
 * that gets stored is the one whose fingerprint the user saw, even if the peer's tunnel changes in
 * the meantime.
 */
#include "client2/ui/win32/peer_window/dialog_key_mismatch.h"

#include <QPushButton>

#include "client2/shared/ipc_types.h"
#include "client2/ui/win32/peer_window/peer_dialog_template.h"

namespace {

enum : uint32_t {
    IDC_LABEL1 = 1013,
    IDC_TEXT1 = 1014,
    IDC_LABEL2 = 1016,
    IDC_LABEL3 = 1018,
    IDC_LABEL4 = 1020,
};

const dlg_template key_mismatch_template = {
    IDD_KEY_MISMATCH,
    "Peer Key Mismatch",
    262,
    152,
    {
        {IDC_TEXT1, dlg_kind::label,
         "Peer has sent a key that is different from the cached key. This indicates a possible man-in-the-middle "
         "attack.\n\nPlease check the fingerprint of the received key and decide if you want to update the key!",
         7, 7, 248, 50, DLG_top | DLG_wrap},
        {IDC_LABEL1, dlg_kind::label, "Name", 7, 63, 48, 8, DLG_top | DLG_wrap},
        {IDC_PEER_NAME, dlg_kind::readonly_edit, "", 58, 61, 197, 12},
        {IDC_LABEL2, dlg_kind::label, "Client ID", 7, 79, 48, 8, DLG_top | DLG_wrap},
        {IDC_PEER_ID, dlg_kind::readonly_edit, "", 58, 77, 197, 12},
        {IDC_LABEL3, dlg_kind::label, "Cached key", 7, 95, 48, 8, DLG_top | DLG_wrap},
        {IDC_CACHED_KEY, dlg_kind::readonly_edit, "", 58, 93, 197, 12},
        {IDC_LABEL4, dlg_kind::label, "Received key", 7, 111, 48, 8, DLG_top | DLG_wrap},
        {IDC_RECEIVED_KEY, dlg_kind::readonly_edit, "", 58, 109, 197, 12},
        {IDOK, dlg_kind::button, "&Update", 131, 131, 60, 14},
        {IDCANCEL, dlg_kind::default_button, "&Do not update", 195, 131, 60, 14},
    },
};

} // namespace

CDialogKeyMismatch::CDialogKeyMismatch(ui& u, const std::string& peer_id, QWidget* parent)
    : peer_key_dialog(IDD_KEY_MISMATCH, u, peer_id, "DialogKeyMismatch", parent)
{
}

bool CDialogKeyMismatch::OnInitDialog()
{
    win32_peer* p = open_for_peer(key_mismatch_template);
    if (!p)
        return true;
    // The button's first state, before received_ is set; on_get_peer_key works it out again when
    // the cached key arrives.
    enable_update();
    listen_and_ask();
    received_ = p->tunnel.key;
    show_fingerprint(IDC_RECEIVED_KEY, received_);
    return true;
}

void CDialogKeyMismatch::enable_update()
{
    // The key test stands beside the prompt's own state because an empty key would otherwise take
    // the cached key's place.
    item<QPushButton>(IDOK)->setEnabled(prompt_.can_answer() && !key_empty(received_));
}

// Does not close the dialog after sending: the dialog waits for on_peer_key_changed, which knows
// whether the key was stored. Only the prompt's cancel step ends it here, and the none step
// ignores the click.
void CDialogKeyMismatch::OnOK()
{
    peer_key rec;
    switch (prompt_.update(received_, rec)) {
    case key_prompt_step::cancel:
        EndDialog(IDCANCEL);
        return;
    case key_prompt_step::none:
        return;
    case key_prompt_step::send:
        break;
    }
    send(rec);
    enable_update();
}

void CDialogKeyMismatch::on_get_peer_key(uint8_t result, const std::string& id, const peer_key& rec)
{
    // A record that is not taken changes neither the cached key's fingerprint nor the button.
    if (!prompt_.take_record(result, id, rec))
        return;
    show_fingerprint(IDC_CACHED_KEY, rec.key);
    enable_update();
}

void CDialogKeyMismatch::on_peer_key_changed(uint8_t result, const std::string& id)
{
    // Any other answer kept the old key (the main window says why when the
    // engine could not save).
    if (prompt_.take_change(id))
        EndDialog(result == IPCR_ok ? int(IDOK) : int(IDCANCEL));
}
