#pragma once

// CDialogCustStatus (template IDD_CUST_STATUS): asks for a custom online
// status text, with a line that says who sees it. The caller presets
// `status` and reads it after IDOK; OK is enabled only while the text is not
// empty. Cancel, Escape and the close box end it with IDCANCEL. It sends
// nothing. GUI thread only.

#include <string>

#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogCustStatus final : public ui_dialog {
    Q_OBJECT
public:
    explicit CDialogCustStatus(QWidget* parent);
    ~CDialogCustStatus() override;

    bool OnInitDialog() override;
    void OnOK() override;

    std::u16string status;

private:
    void EnableOk();
};
