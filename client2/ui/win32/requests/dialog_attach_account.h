#pragma once

// CDialogAttachAccount: asks to attach this client, and if chosen its
// networks, to the web account that an e-mail address names. A request
// dialog (request_dialog.h) over the template IDD_ATTACH_ACCOUNT that sends
// cli_attach. Attach while the session is not online shows a balloon at the
// Attach button and sends nothing; a session that leaves online while the
// dialog waits does the same and lets the user send again, but never closes
// the dialog. While it waits, a line under the buttons says so and how long
// the engine waits for the servers at most. The answers 1 and 168 end it
// with IDOK, the engine's "no answer from the servers" at its answer
// time-out with IDCANCEL, and each then shows its message box
// (attach_end_message). Results: IDOK or IDCANCEL. GUI thread only.

#include <string>

#include "client2/ui/win32/requests/request_dialog.h"

class CDialogAttachAccount final : public request_dialog {
    Q_OBJECT
public:
    CDialogAttachAccount(ui& u, QWidget* parent);
    ~CDialogAttachAccount() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void on_set_state(const shared_state& previous) override;

    std::u16string email;
    int attach_networks = 1;

protected:
    void LoadData() override;
    void TakeData() override;
    dlg_check Check() override;
    void SendRequest() override;
    dlg_answer Answer(uint8_t result) override;
    bool StaysOpen() const override;
    void OnOtherAnswer(const dlg_answer& a) override;
    void OnWaiting(bool waiting) override;
};
