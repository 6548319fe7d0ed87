#pragma once

// The two login-password prompts that send nothing themselves: the main
// window reads the password after IDOK and wipes it.
//
// CDialogLoginPass (template IDD_LOGIN_PASS): the password before a login;
// OK only while it is not empty; no Cancel button (Escape and the close box
// cancel).
//
// CDialogSetLoginPass (template IDD_SET_LOGIN_PASS): a new login password
// twice, with an explanation that depends on whether the session is offline
// (language keys (IDD_SET_LOGIN_PASS, IDC_TEXT1, 2) offline, 1 otherwise;
// a missing key leaves it empty); the checks of set_login_pass_check with
// their balloons. GUI thread only.

#include <string>

#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class ui;

class CDialogLoginPass final : public ui_dialog {
    Q_OBJECT
public:
    explicit CDialogLoginPass(QWidget* parent);
    ~CDialogLoginPass() override;

    bool OnInitDialog() override;
    void OnOK() override;

    std::u16string password;

private:
    void EnableOk();
};

class CDialogSetLoginPass final : public ui_dialog {
    Q_OBJECT
public:
    CDialogSetLoginPass(ui& u, QWidget* parent);
    ~CDialogSetLoginPass() override;

    bool OnInitDialog() override;
    void OnOK() override;

    std::u16string password;
    std::u16string confirmation;

    const CxBalloon& balloon() const { return balloon_; }

private:
    ui& u_;
    CxBalloon balloon_;
};
