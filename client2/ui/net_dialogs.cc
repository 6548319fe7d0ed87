/*
 * Carries creating and joining a network from the typed text to the dialog's reaction. The check
 * functions refuse bad input with the control and text to show, the request functions lay out the
 * message, and the send functions convert to UTF-8, queue it and wipe the password. When the
 * engine's result code arrives, the answer functions turn it into an error at a control or another
 * outcome. The link helper at the end stands apart and shares no state with them.
 */
#include "client2/ui/net_dialogs.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/ui.h"
#include "common/log.h"

dlg_check create_net_check(const std::u16string& name, const std::u16string& password,
                           const std::u16string& confirmation)
{
    if (!dlg_length_between(name, net_name_min, net_text_max))
        return dlg_error{IDC_NAME, IDS_CREATE_E_NAME};
    // The difference is tested before emptiness, so an empty password with a filled confirmation
    // is reported as a mismatch at the second field.
    if (password != confirmation)
        return dlg_error{IDC_PASS2, IDS_PASS_E_DIFF};
    if (password.empty())
        return dlg_error{IDC_PASS, IDS_CREATE_E_PASSWORD};
    return std::nullopt;
}

dlg_check join_net_check(const std::u16string& id)
{
    if (!dlg_length_between(id, net_name_min, net_text_max))
        return dlg_error{IDC_NAME, IDS_CREATE_E_NAME};
    return std::nullopt;
}

bytes create_net_request(const std::string& name, const std::string& password)
{
    bytes m;
    msg_put_u8(m, IPC_create_net);
    msg_put_string(m, name);
    msg_put_string(m, password);
    return m;
}

bytes join_net_request(const std::string& id, const std::string& password, uint8_t request_flag)
{
    bytes m;
    msg_put_u8(m, IPC_join_net);
    msg_put_string(m, id);
    msg_put_string(m, password);
    msg_put_u8(m, request_flag);
    return m;
}

void ui_ipc_send_create_net(ui& u, const std::u16string& name, const std::u16string& password)
{
    std::string n = dlg_utf8(name);
    std::string p = dlg_utf8(password);
    bytes m = create_net_request(n, p);
    log_printf("ipc: sending create_net, [%s]\n", n.c_str());
    u.link.send(m);
    // Both the message and the UTF-8 copy hold the password in the clear, so both are wiped, the
    // message only after it was handed to the link. The caller's UTF-16 strings are const and
    // remain its own to wipe.
    dlg_wipe(m);
    dlg_wipe(p);
}

void ui_ipc_send_join_net(ui& u, const std::u16string& id, const std::u16string& password, uint8_t request_flag)
{
    std::string n = dlg_utf8(id);
    std::string p = dlg_utf8(password);
    bytes m = join_net_request(n, p, request_flag);
    log_printf("ipc: sending join_net, [%s]\n", n.c_str());
    u.link.send(m);
    dlg_wipe(m);
    dlg_wipe(p);
}

dlg_answer create_net_answer(uint8_t result)
{
    if (auto common = dlg_common_answer(result))
        return *common;
    // Results that are neither common nor a taken name share one general text at the name field.
    return dlg_answer_error(IDC_NAME, result == NETR_name_taken ? IDS_CREATE_E_DUP : IDS_CREATE_E_HMM);
}

dlg_answer join_net_answer(uint8_t result, bool password_empty)
{
    if (auto common = dlg_common_answer(result))
        return *common;
    // The results whose error belongs to the name field. One that is missing here, and not handled
    // below, ends in the general text.
    static const struct {
        uint8_t result;
        uint32_t text;
    } at_name[] = {
        {NETR_not_found, IDS_JOIN_E_NOT_FOUND}, {NETR_owner, IDS_JOIN_E_OWNER},
        {NETR_member, IDS_JOIN_E_DUP},          {NETR_denied, IDS_JOIN_E_DENIED},
        {NETR_suspended, IDS_JOIN_E_SUSPENDED}, {NETR_banned, IDS_JOIN_E_BANNED},
        {NETR_locked, IDS_JOIN_E_LOCKED},
    };
    // Waiting for approval is not an error, so the caller gets the result itself to act on.
    if (result == NETR_approval)
        return dlg_answer_other(result);
    if (result == NETR_password)
        return dlg_answer_error(IDC_PASS, password_empty ? IDS_JOIN_AUTH_NO_PASS : IDS_JOIN_AUTH_BAD_PASS);
    for (const auto& row : at_name)
        if (row.result == result)
            return dlg_answer_error(IDC_NAME, row.text);
    return dlg_answer_error(IDC_NAME, IDS_JOIN_E_HMM);
}

namespace {

bool starts_with_nocase(const std::string& s, const char* prefix)
{
    for (size_t i = 0; prefix[i]; i++) {
        if (i >= s.size())
            return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> net_create_link_url(const std::string& redirect_base, const std::string& target)
{
    if (target.empty())
        return std::nullopt;
    std::string url = redirect_base + target;
    // The test runs on the joined string, the one that is returned, so an empty base is fine as
    // long as the target brings its own scheme.
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
        log_printf("ui: link %s is not a web address, not opened\n", url.c_str());
        return std::nullopt;
    }
    return url;
}
