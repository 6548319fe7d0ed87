#pragma once

// CDialogCreateNet: creates a network that this client will own. A request
// dialog (request_dialog.h) over the template IDD_CREATE_NET: the name, the
// password twice, and two read-only info texts from the language file, the
// lower one with links. Its checks, request, answers and stay-open rule are
// client2/ui/requests/net_dialogs.h's. Results: IDOK (created), IDCANCEL, or
// ID_ATTACH_NEEDED (1025: the client must first be attached to an account).
// GUI thread only.

#include <string>

#include "client2/ui/text/markup.h"
#include "client2/ui/win32/requests/request_dialog.h"

class CxRichEditCtrl;

class CDialogCreateNet final : public request_dialog {
    Q_OBJECT
public:
    CDialogCreateNet(ui& u, QWidget* parent);
    ~CDialogCreateNet() override;

    bool OnInitDialog() override;

    // Presets and, after the run, what was typed (a name of at most 64 code
    // units, a password of at most net_password_max bytes of UTF-8).
    std::u16string name;
    std::u16string password;
    std::u16string confirmation;

protected:
    void LoadData() override;
    void TakeData() override;
    dlg_check Check() override;
    void SendRequest() override;
    dlg_answer Answer(uint8_t result) override;
    bool StaysOpen() const override;

private:
    void on_link(bool lower, int cp_min);

    markup_link_map links_;
};
