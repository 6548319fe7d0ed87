/*
 * Holds the decisions behind the password and account-attach dialogs, apart from their windows.
 * Check functions test the typed text before anything is sent, send functions pass it on as UTF-8,
 * and answer functions turn a result code into either an end of the dialog or an error at one
 * control. Attaching has a further step: attach_end_message supplies the closing message for the
 * results that attach_answer lets through.
 */
#include "client2/ui/requests/account_dialogs.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/text/text_fill.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/shared/ipc_types.h"

dlg_check set_login_pass_check(const std::u16string& password, const std::u16string& confirmation)
{
    // Tested before emptiness, so an empty password with a filled confirmation is reported as a
    // difference. Only two empty boxes reach the next test.
    if (password != confirmation)
        return dlg_error{IDC_CONFIRM, IDS_LOGIN_PASS_E_DIFF};
    if (password.empty())
        return dlg_error{IDC_PASS, IDS_LOGIN_PASS_E_EMPTY};
    return std::nullopt;
}

dlg_check chg_login_pass_check(const std::u16string& old_password, const std::string& stored,
                               const std::u16string& password, const std::u16string& confirmation)
{
    std::string old = dlg_utf8(old_password);
    const bool same = old == stored;
    // Wiped before the result is looked at, so that both return paths leave no converted copy
    // behind.
    dlg_wipe(old);
    if (!same)
        return dlg_error{IDC_OLD_PASS, IDS_LOGIN_PASS_E_DENIED};
    return set_login_pass_check(password, confirmation);
}

void chg_login_pass_send(ui& u, const std::u16string& password, const std::u16string& old_password)
{
    std::string p = dlg_utf8(password);
    std::string old = dlg_utf8(old_password);
    ui_ipc_send_set_pass(u, p, old);
    // The copies can be wiped only after the send call has read them. The caller's own UTF-16
    // strings are not touched.
    dlg_wipe(p);
    dlg_wipe(old);
}

dlg_answer chg_login_pass_answer(uint8_t result)
{
    if (result == 1)
        return dlg_answer_end(IDOK);
    return dlg_answer_error(IDC_OLD_PASS, result == PASSR_denied ? IDS_LOGIN_PASS_E_DENIED : IDS_LOGIN_PASS_E_HMM);
}

dlg_answer attach_answer(uint8_t result)
{
    // These three results must match the ones attach_end_message has a text for; a result added to
    // one function needs adding to the other.
    if (result == 1 || result == ATTACHR_multiple || result == IPCR_no_answer)
        return dlg_answer_other(result);
    return dlg_answer_error(IDC_EMAIL, result == ATTACHR_not_found ? IDS_ATTACH_E_NOT_FOUND : IDS_ATTACH_E_HMM);
}

namespace {

// The engine's answer time-out in words, rounded up to whole seconds.
std::string attach_timeout_words(uint32_t answer_timeout_ms)
{
    std::string words;
    // 1500 ms gives 1 + 1 = 2 seconds, and 2000 ms gives 2 + 0 = 2. Testing the remainder avoids
    // the overflow that adding 999 first could cause near the top of the range.
    lng_format_duration(words, answer_timeout_ms / 1000 + (answer_timeout_ms % 1000 != 0));
    return words;
}

} // namespace

std::optional<attach_message> attach_end_message(uint8_t result, const std::u16string& email,
                                                 uint32_t answer_timeout_ms)
{
    if (result == 1)
        return attach_message{lng_text(1, IDS_ATTACH_OK, 0), MB_ICONASTERISK};
    if (result == ATTACHR_multiple)
        return attach_message{text_fill(lng_text(1, IDS_E_ATTACH_MULTIPLE, 0), dlg_utf8(email)), MB_ICONHAND};
    if (result == IPCR_no_answer)
        return attach_message{lng_format_one(IDS_ATTACH_E_NO_ANSWER, attach_timeout_words(answer_timeout_ms)),
                              MB_ICONEXCLAMATION, IDCANCEL};
    // Any other result has no closing message, as attach_answer reports it at the e-mail box.
    return std::nullopt;
}

std::string attach_waiting_text(uint32_t answer_timeout_ms)
{
    return lng_format_one(IDS_ATTACH_WAITING, attach_timeout_words(answer_timeout_ms));
}

void attach_send(ui& u, const std::u16string& email, bool attach_networks)
{
    ui_ipc_send_cli_attach(u, dlg_utf8(email), attach_networks ? 1 : 0);
}
