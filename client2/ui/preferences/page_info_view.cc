/*
 * Turns one state record into the texts and flags the Info page shows, without changing the record
 * or touching a widget. The bits for attached and pending choose the account line and its link,
 * and account_link_action_of reads the same bits to decide what a click does. The two must agree,
 * or the link's caption would promise another action.
 */
#include "client2/ui/preferences/page_info_view.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/peer_key_prompt.h"
#include "client2/ui/text/str_utils.h"
#include "client2/ui/model/ui_model.h"

namespace {

bool online(const shared_state& s) { return s.state == STATE_online; }

// "host:port" when the host is named, else the dotted address and port, or
// the fallback without an address.
std::string address_text(const std::string& host, uint32_t addr, uint16_t port, const std::string& none)
{
    if (!host.empty())
        return host + ":" + std::to_string(port);
    return strutils_addr_port_text(addr, port, &none);
}

std::string conn_type_text(const shared_state& s)
{
    // Tested before the type, so a type still in the record is not shown while the state is 6 or
    // less.
    if (s.state <= 6)
        return lng_text(1, IDS_CONN_OFFLINE, 0);
    switch (s.conn.type) {
    case 1:
        return lng_text(1, IDS_CONN_NATIVE, 0);
    case 2:
        return lng_text(1, IDS_CONN_SSL, 0);
    case 4:
        return lng_text(1, IDS_CONN_PROXY, 0);
    default:
        return {};
    }
}

} // namespace

info_view info_view_of(const shared_state& s)
{
    info_view v;
    v.name = s.nickname;
    v.nick_link_shown = !managed_mode(s);
    v.nick_link_enabled = v.nick_link_shown && online(s);

    if (s.bits2 & BITS2_attached) {
        v.account = s.email;
    } else {
        // Not attached leaves two cases: pending shows the e-mail with a suffix in grey, otherwise
        // a dash stands in.
        const bool pending = (s.bits2 & BITS2_attach_pending) != 0;
        v.account = pending ? s.email + lng_text(1, IDS_ATTACH_PENDING, 0) : "-";
        v.account_grey = pending;
        v.account_link_shown = true;
        v.account_link_enabled = online(s);
        v.account_link = lng_text(IDD_CONFIG_INFO, IDC_ACCOUNT_LINK, pending ? 2 : 1);
    }

    v.conn_type = conn_type_text(s);
    v.server = address_text(s.conn.server_name, s.conn.server_addr, s.conn.server_port, "-");
    v.proxy_caption_shown = s.conn.proxy_addr != 0;
    v.proxy = address_text(s.conn.proxy_name, s.conn.proxy_addr, s.conn.proxy_port, "");
    return v;
}

account_link_action account_link_action_of(const shared_state& s)
{
    // Attached is tested first, as in info_view_of, so it wins if both bits are set.
    if (s.bits2 & BITS2_attached)
        return account_link_action::none;
    if (s.bits2 & BITS2_attach_pending)
        return account_link_action::withdraw;
    return account_link_action::attach;
}

bool info_wants_t2_info(const shared_state& s) { return (s.bits2 & BITS2_attached) && s.account_flag; }
