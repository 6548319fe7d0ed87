#pragma once

// CDialogKeyMismatch: tells the user that a peer presented a key other
// than the cached one and offers to replace the cached key. The peer status
// page opens it, modally and without a parent, after its notice of a
// changed key. It shows both fingerprints: the cached key's from the
// engine's stored record, the received key's from the model's peer.
//
// Update stores the cached record with only its key replaced by the
// received one (stamp, trust and trust time stay as the engine sent them)
// and waits for the engine's answer, which ends the prompt with IDOK when
// the key was stored, else (not written, or gone) with IDCANCEL; it
// stays disabled until the engine has delivered a stored key and while the
// peer presented none. "Do not update" ends it with IDCANCEL. Closing
// rules: peer_key_dialog.h.

#include "client2/ui/win32/peer_window/peer_key_dialog.h"

class CDialogKeyMismatch final : public peer_key_dialog {
    Q_OBJECT
public:
    CDialogKeyMismatch(ui& u, const std::string& peer_id, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

    void on_get_peer_key(uint8_t result, const std::string& id, const peer_key& rec) override;
    void on_peer_key_changed(uint8_t result, const std::string& id) override;

    const rsa_pubkey& received() const { return received_; }

private:
    void enable_update();

    rsa_pubkey received_;
};

enum : uint32_t {
    IDD_KEY_MISMATCH = 149,
    IDC_CACHED_KEY = 1094,
    IDC_RECEIVED_KEY = 1095,
};
