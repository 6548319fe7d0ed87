#pragma once

// CDialogSetPassword (template IDD_SET_PASS): a general password prompt
// that sends nothing. The caller presets `text` and, for a peer's password,
// `peer_id`, and reads `text` after IDOK (it may be empty). The edit takes
// 256 code units, or `max_bytes` bytes of UTF-8 where the caller sets them
// (a password of the settings file), refuses what goes past them in a
// balloon, and masks the password until "Show the password" is checked
// (password_edit); OK on a preset password over `max_bytes` says so in the
// same words and keeps the prompt open. A prompt bound to a peer ends with IDCANCEL when the
// peer is gone at opening or at OK or leaves the model; any prompt ends so
// when the account enters a managed mode. A line above the edit says what the password is
// for: the caller's `info`, or, for a peer's password, that the peer must
// set the same one. Cancel, Escape and the close box end it with IDCANCEL.
// GUI thread only.

#include <string>

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogSetPassword final : public ui_dialog, public ui_cb {
    Q_OBJECT
public:
    CDialogSetPassword(ui& u, QWidget* parent);
    ~CDialogSetPassword() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

    void on_set_state(const shared_state& previous) override;
    void on_del_peer(win32_peer* p) override;

    std::u16string text;
    std::string peer_id; // empty: not bound to a peer
    std::string info;    // what the password is for (UTF-8); empty: worded for the peer
    size_t max_bytes = 0; // the most UTF-8 bytes kept; 0: no limit but the edit's

    const CxBalloon& balloon() const { return balloon_; }

private:
    bool PeerGone() const;
    std::string InfoLine() const;
    void ShowPassword(bool show);

    ui& u_;
    ui_listen listen_;
    CxBalloon balloon_;
};
