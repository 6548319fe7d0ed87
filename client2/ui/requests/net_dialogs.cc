/*
 * Carries a create or join attempt from the typed text to the worded answer. The dialog's input
 * first passes a check, then a sender converts it to UTF-8, builds the sealed request and queues
 * it on the engine link. The engine's result byte later comes back through the answer functions,
 * which try the shared answers first and then look up the result table, whose meanings are mapped
 * to text ids in one switch. Nothing here keeps state between these steps, so the caller has to
 * run the check before sending: the senders do not repeat it.
 */
#include "client2/ui/requests/net_dialogs.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/net_results.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/ui.h"
#include "common/log.h"
#include "stack/url_split.h"

dlg_check create_net_check(const std::u16string& name, const std::u16string& password,
                           const std::u16string& confirmation)
{
    if (!dlg_length_between(name, net_name_min, net_text_max))
        return dlg_error{IDC_NAME, IDS_CREATE_E_NAME};
    // Compared before the test for empty, so a password left blank beside a filled confirmation is
    // reported at the confirmation; two blank fields pass here and fail at the next test.
    if (password != confirmation)
        return dlg_error{IDC_PASS2, IDS_PASS_E_DIFF};
    if (password.empty())
        return dlg_error{IDC_PASS, IDS_CREATE_E_PASSWORD};
    return std::nullopt;
}

dlg_check join_net_check(const std::u16string& id)
{
    // The length failure shares its text with the create dialog's name.
    if (!dlg_length_between(id, net_name_min, net_text_max))
        return dlg_error{IDC_NAME, IDS_CREATE_E_NAME};
    return std::nullopt;
}

void create_net_request(secret_msg& m, const std::string& name, const std::string& password)
{
    msg_put_u8(m.b, IPC_create_net);
    msg_put_string(m.b, name);
    m.put_secret(password);
    m.seal();
}

void join_net_request(secret_msg& m, const std::string& id, const std::string& password, uint8_t request_flag)
{
    msg_put_u8(m.b, IPC_join_net);
    msg_put_string(m.b, id);
    m.put_secret(password);
    // The flag is the last field, behind the password, and has to be in the message before it is
    // sealed.
    msg_put_u8(m.b, request_flag);
    m.seal();
}

void ui_ipc_send_create_net(ui& u, const std::u16string& name, const std::u16string& password)
{
    std::string n = dlg_utf8(name);
    std::string p = dlg_utf8(password);
    {
        // The block ends the message's life before the password copy it was built from is wiped.
        // Only the name goes to the log.
        secret_msg m;
        create_net_request(m, n, p);
        log_printf("ipc: sending create_net, [%s]\n", n.c_str());
        u.link.send(m.b);
    }
    dlg_wipe(p);
}

void ui_ipc_send_join_net(ui& u, const std::u16string& id, const std::u16string& password, uint8_t request_flag)
{
    std::string n = dlg_utf8(id);
    std::string p = dlg_utf8(password);
    {
        // Same order as for create: write, log, queue, let the message go, then wipe the password
        // copy.
        secret_msg m;
        join_net_request(m, n, p, request_flag);
        log_printf("ipc: sending join_net, [%s]\n", n.c_str());
        u.link.send(m.b);
    }
    dlg_wipe(p);
}

namespace {

// The dialogs' words for a meaning of the engine's result table; 0 for the
// meanings that are no error of these dialogs: attach needed ends them (the
// main window then has the client attached), and an e-mail address of
// several accounts answers only the attach dialog.
uint32_t net_result_text_id(net_result meaning)
{
    // There is no default label, so a compiler that checks enumerators can point out a new meaning
    // without a text. Values outside the enumeration reach the 0 below.
    switch (meaning) {
    case net_result::name_taken: return IDS_CREATE_E_DUP;
    case net_result::not_found: return IDS_JOIN_E_NOT_FOUND;
    case net_result::not_owner: return IDS_NET_R_NOT_OWNER;
    case net_result::owner: return IDS_JOIN_E_OWNER;
    case net_result::member: return IDS_JOIN_E_DUP;
    case net_result::denied: return IDS_JOIN_E_DENIED;
    case net_result::bad_password: return IDS_JOIN_AUTH_BAD_PASS;
    case net_result::full: return IDS_NET_R_FULL;
    case net_result::not_member: return IDS_NET_R_NOT_MEMBER;
    case net_result::already_online: return IDS_NET_R_ALREADY_ONLINE;
    case net_result::already_offline: return IDS_NET_R_ALREADY_OFFLINE;
    case net_result::other_gateway_online: return IDS_NET_R_OTHER_GATEWAY;
    case net_result::gateway_not_allowed: return IDS_NET_R_GATEWAY_NOT_ALLOWED;
    case net_result::gateway_offline: return IDS_NET_R_GATEWAY_OFFLINE;
    case net_result::gateway_same_lan: return IDS_GATEWAY_SAMELAN;
    case net_result::no_request: return IDS_NET_R_NO_REQUEST;
    case net_result::request_pending: return IDS_NET_R_REQUEST_PENDING;
    case net_result::already_attached: return IDS_NET_R_ALREADY_ATTACHED;
    case net_result::attach_needed: return 0;
    case net_result::multiple_accounts: return 0;
    case net_result::max_networks: return IDS_NET_R_MAX_NETWORKS;
    case net_result::suspended: return IDS_JOIN_E_SUSPENDED;
    case net_result::max_memberships: return IDS_NET_R_MAX_MEMBERSHIPS;
    case net_result::approval_required: return IDS_NET_R_APPROVAL;
    case net_result::banned: return IDS_JOIN_E_BANNED;
    case net_result::locked: return IDS_JOIN_E_LOCKED;
    case net_result::not_admin: return IDS_NET_R_NOT_ADMIN;
    case net_result::item_not_found: return IDS_NET_R_NOT_FOUND;
    case net_result::item_denied: return IDS_NET_R_DENIED;
    case net_result::no_answer: return IDS_NET_R_NO_ANSWER;
    case net_result::offline: return IDS_NET_R_OFFLINE;
    }
    return 0;
}

} // namespace

dlg_answer create_net_answer(uint8_t result)
{
    // The answers common to the request dialogs come first: 1 and 167 are settled here, before the
    // table could word them as errors.
    if (auto common = dlg_common_answer(result))
        return *common;
    const net_result_row* row = net_result_find(result);
    // A code without a row and a row whose meaning has no text both give 0 and end in the general
    // error text.
    const uint32_t text = row ? net_result_text_id(row->meaning) : 0;
    return dlg_answer_error(IDC_NAME, text ? text : IDS_CREATE_E_HMM);
}

dlg_answer join_net_answer(uint8_t result, bool password_empty)
{
    if (auto common = dlg_common_answer(result))
        return *common;
    const net_result_row* row = net_result_find(result);
    // This runs before the approval test, so approval_required needs a nonzero text id in the
    // switch although that text is not used here; with 0 the question about a membership request
    // would turn into the general error.
    if (!row || !net_result_text_id(row->meaning))
        return dlg_answer_error(IDC_NAME, IDS_JOIN_E_HMM);
    if (row->meaning == net_result::approval_required)
        return dlg_answer_other(result);
    // The one error placed at the password edit. A blank password gets its own text, since the
    // user may not have known that the network asks for one.
    if (row->meaning == net_result::bad_password)
        return dlg_answer_error(IDC_PASS, password_empty ? IDS_JOIN_AUTH_NO_PASS : IDS_JOIN_AUTH_BAD_PASS);
    return dlg_answer_error(IDC_NAME, net_result_text_id(row->meaning));
}

std::optional<std::string> net_create_link_url(const std::string& redirect_base, const std::string& target)
{
    // Not logged, unlike a refused address: a missing target is no error.
    if (target.empty())
        return std::nullopt;
    std::string url = redirect_base + target;
    // The test is on the joined address, because that is what gets opened: the base supplies the
    // scheme, and with an empty base the target has to bring its own.
    if (!url_has_scheme(url, "http") && !url_has_scheme(url, "https")) {
        log_printf("ui: link %s is not a web address, not opened\n", url.c_str());
        return std::nullopt;
    }
    return url;
}
