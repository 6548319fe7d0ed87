/*
 * Turns the engine's state record into the own-address label, the status words for a refused login
 * and the error box. For the box, error_box_wanted tells whether this client has to show one,
 * error_box_of picks the text ids and flags, and error_box_text turns those ids into words.
 * Nothing is kept here between calls.
 */
#include "client2/ui/main_window/state_view.h"

#include "client2/shared/shared_state.h"
#include "common/text_forms.h"

#include <arpa/inet.h>
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"

#include <cstdio>

namespace {

// Error kinds of the record.
constexpr uint32_t ERROR_server_code = 4;
constexpr uint32_t ERROR_login_denied = 8;

std::string ip6_text(const std::array<uint8_t, 16>& a)
{
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, a.data(), buf, sizeof buf);
    return buf;
}

} // namespace

address_text address_text_of(const shared_state& st)
{
    // BITS_ipv6_only_addr counts only together with BITS_has_ipv6: bits 0x20 give both addresses,
    // 0xA0 the IPv6 one alone, and 0x80 by itself still the IPv4 one.
    if (!(st.bits & BITS_has_ipv6))
        return {ip4_to_text(st.own_ip4), false};
    if (st.bits & BITS_ipv6_only_addr)
        return {ip6_text(st.vip6_addr), false};
    return {ip4_to_text(st.own_ip4) + " / " + ip6_text(st.vip6_addr), true};
}

bool error_box_wanted(const shared_state& st, uint32_t own_client)
{
    return st.state == STATE_error && !st.reconnect && st.status_client == own_client;
}

std::string login_refusal_status(const shared_state& st, login_refusal how)
{
    const uint32_t id = lng_symbol_id(login_refusal_status_name(how));
    char words[1024];
    snprintf(words, sizeof words, lng_format_text(id).c_str(), unsigned(st.server_code));
    return words;
}

bool error_box_of(const shared_state& st, bool was_online, login_refusal how, error_box& out)
{
    out = {};
    if (was_online) {
        out.text = IDS_E_CONN_LOST;
        out.retryable_after_online = st.retryable;
    } else if (st.retryable) {
        out = {IDS_E_CONN_FAILED, true};
    } else {
        out.text = IDS_E_CONN_FATAL;
    }

    // The cases below assign a whole new box over the default, so code 236 after an online session
    // gives the busy question with retryable_after_online back to false. A code without a case
    // keeps the default.
    if (st.error == ERROR_server_code) {
        switch (st.server_code) {
        case 2:
        case 3:
            out = {IDS_E_CONN_PROTO, false};
            break;
        case 5:
            // `out` already holds the default box here, so the caller must go by the return value.
            return false;
        case 7:
            out = {IDS_E_CONN_VER, false};
            break;
        case 12:
            out = {IDS_E_ENRL_FULL, false};
            break;
        case 236:
            out = {IDS_E_CONN_BUSY, true};
            break;
        case 248:
            out = {IDS_E_CONN_FAILED, true};
            break;
        default:
            break;
        }
    } else if (st.error == ERROR_login_denied) {
        // The kind alone does not prove a refusal; without login_refused the box offers another
        // try and names no reason.
        if (!login_refused(st))
            out = {IDS_E_CONN_FAILED, true};
        else
            out = {IDS_E_LOGIN_DENIED, false, false,
                   how == login_refusal::login_password  ? IDS_E_LOGIN_DENIED_PASS
                   : how == login_refusal::kept_password ? IDS_E_LOGIN_DENIED_KEPT
                                                         : IDS_E_LOGIN_DENIED_KEY};
    }
    return true;
}

std::string error_box_text(const error_box& box, const shared_state& st)
{
    std::string text = lng_text(1, box.text, 0);
    if (!box.reason)
        return text;
    char reason[1024];
    snprintf(reason, sizeof reason, lng_format_text(box.reason).c_str(), unsigned(st.server_code));
    return text + "\n\n" + reason;
}
