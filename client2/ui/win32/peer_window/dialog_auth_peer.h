#pragma once

// CDialogAuthPeer: asks the user whether to trust a peer's key that has
// not been verified yet, showing the key's fingerprint beside the peer's
// name and client id. The peer status page opens it, modally and without a
// parent, after the user clicked its notice of an unvalidated key.
//
// Trust and Don't trust store the engine's record again with the trust 4
// or 1 and the trust time of the click, then wait for the engine's answer,
// which ends the prompt with 6 (trusted) or 7 (not trusted) when the
// record was stored, else (the file could not be written, or the key is
// gone) with IDCANCEL; a click while waiting ends it with IDCANCEL. The
// buttons stay disabled until the engine has delivered a stored key.
// Closing rules: peer_key_dialog.h.

#include "client2/ui/win32/peer_window/peer_key_dialog.h"

class QPushButton;

class CDialogAuthPeer final : public peer_key_dialog {
    Q_OBJECT
public:
    CDialogAuthPeer(ui& u, const std::string& peer_id, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    void on_get_peer_key(uint8_t result, const std::string& id, const peer_key& rec) override;
    void on_peer_key_changed(uint8_t result, const std::string& id) override;

    // 0 before the user answered, then IDYES (trusted) or IDNO.
    int answer() const { return answer_; }

private:
    void OnAnswer(int button);
    void enable_buttons();

    int answer_ = 0;
};

enum : uint32_t {
    IDD_AUTH_PEER = 150,
    IDC_PEER_KEY = 1031,
};
