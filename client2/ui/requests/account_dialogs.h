#pragma once

// The rules of the login password and account dialogs, apart from their
// windows (client2/ui/win32/requests/dialog_login_pass.h, dialog_chg_login_pass.h,
// dialog_attach_account.h): the checks in the order the dialogs run them,
// the answers of set_pass and cli_attach worded, and the texts shown after
// the attach dialog has ended. Plain functions, any thread; the senders run
// on the GUI thread.

#include <cstdint>
#include <optional>
#include <string>

#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/net_dialogs.h" // the control ids the dialogs share

class ui;

enum : uint32_t {
    IDD_ATTACH_ACCOUNT = 465,
    IDD_CHG_LOGIN_PASS = 466,
    IDD_SET_LOGIN_PASS = 467,
    IDD_LOGIN_PASS = 468,

    IDC_CONFIRM = 1150,  // the confirmation of a new password
    IDC_EMAIL = 1196,    // the account's e-mail address
    IDC_OLD_PASS = 1197, // the old login password
    IDC_ATTACH_NETS = 1213,

};

// The longest e-mail address the attach dialog's edit takes. The login
// password's edits take cfg_secret_max bytes of UTF-8
// (client2/shared/cfg_secret.h), the most that the settings file keeps of
// a remembered one, the limit of the command line's login prompt too.
constexpr size_t attach_email_max = 70;

// Bits: the account has a login password.
constexpr uint32_t account_has_login_pass = 0x80000000;

// Results of set_pass and cli_attach that the dialogs word.
enum : uint8_t {
    PASSR_denied = 253,
    ATTACHR_multiple = 168,
    ATTACHR_not_found = 252,
};

// New password and confirmation equal (exactly), then not empty.
dlg_check set_login_pass_check(const std::u16string& password, const std::u16string& confirmation);
// The old password as UTF-8 equals the stored Login.Pass byte for byte,
// then as set_login_pass_check with the new password.
dlg_check chg_login_pass_check(const std::u16string& old_password, const std::string& stored,
                               const std::u16string& password, const std::u16string& confirmation);

// Sends set_pass with the new and the old password as UTF-8; the UTF-8
// copies are wiped (the sender wipes its message).
void chg_login_pass_send(ui& u, const std::u16string& password, const std::u16string& old_password);

// 1 ends with IDOK; 253 and every other code show their text at the old
// password.
dlg_answer chg_login_pass_answer(uint8_t result);

// 1, 168 and the engine's "no answer from the servers" (254) end the
// dialog (act::other with the code: the dialog ends, then shows
// attach_end_message); 252 and every other code show their text at the
// e-mail address.
dlg_answer attach_answer(uint8_t result);

// The message box shown once the attach dialog has ended: its text, its
// style and the dialog's result (IDOK once the request was taken). 168
// names the address as typed in place of the text's "%s"; 254 says how
// long the engine waited for the servers (`answer_timeout_ms`, its
// Conn.Timeout).
struct attach_message {
    std::string text;
    uint32_t style = 0;
    int result = IDOK;
};
std::optional<attach_message> attach_end_message(uint8_t result, const std::u16string& email,
                                                 uint32_t answer_timeout_ms);

// The line the dialog shows while it waits for the engine's answer, which
// comes at the latest after `answer_timeout_ms`.
std::string attach_waiting_text(uint32_t answer_timeout_ms);

// Sends cli_attach with the address as UTF-8 and the flag 1 when the
// networks go along, else 0.
void attach_send(ui& u, const std::u16string& email, bool attach_networks);
