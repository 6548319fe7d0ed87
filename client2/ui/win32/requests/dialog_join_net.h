#pragma once

// CDialogJoinNet: joins an existing network. A request dialog
// (request_dialog.h) over the template IDD_JOIN_NET: the network id and an
// optional password. When the network approves its members by hand (the
// answer 231) the dialog asks whether to submit a membership request and
// sends join_net again with the request flag; a second 231 ends it with
// IDOK and the notice that the request is pending. Its checks, request,
// answers and stay-open rule are client2/ui/requests/net_dialogs.h's. Results:
// IDOK, IDCANCEL, or ID_ATTACH_NEEDED (1025). GUI thread only.

#include <cstdint>
#include <string>

#include "client2/ui/win32/requests/request_dialog.h"

class CDialogJoinNet final : public request_dialog {
    Q_OBJECT
public:
    CDialogJoinNet(ui& u, QWidget* parent);
    ~CDialogJoinNet() override;

    // Presets and, after the run, what was typed (a name of at most 64 code
    // units, a password of at most net_password_max bytes of UTF-8).
    std::u16string net_id;
    std::u16string password;
    // 1 once the user asked to submit a membership request.
    uint8_t request_flag = 0;

protected:
    void LoadData() override;
    void TakeData() override;
    dlg_check Check() override;
    void SendRequest() override;
    dlg_answer Answer(uint8_t result) override;
    bool StaysOpen() const override;
    void OnOtherAnswer(const dlg_answer& a) override;
};
