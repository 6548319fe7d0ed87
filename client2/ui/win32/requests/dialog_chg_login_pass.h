#pragma once

// CDialogChgLoginPass: changes the account's login password. A request
// dialog (request_dialog.h) over the template IDD_CHG_LOGIN_PASS: the old
// password, checked here against the stored Login.Pass before anything is
// sent, the new one twice; set_pass goes out with the new and the old
// password. It stays open only while the session is online. Results: IDOK
// (changed) or IDCANCEL. GUI thread only.

#include <string>

#include "client2/ui/win32/requests/request_dialog.h"

class CDialogChgLoginPass final : public request_dialog {
    Q_OBJECT
public:
    CDialogChgLoginPass(ui& u, QWidget* parent);
    ~CDialogChgLoginPass() override;

    bool OnInitDialog() override;

    std::u16string old_password;
    std::u16string password;
    std::u16string confirmation;

protected:
    void LoadData() override;
    void TakeData() override;
    dlg_check Check() override;
    void SendRequest() override;
    dlg_answer Answer(uint8_t result) override;
    bool StaysOpen() const override;
};
