/*
 * Looks message types up in a fixed table for the server's log and its length checks.
 * ts_message_name() goes through ts_message() and falls back to a numbered name, so it returns
 * text for any type.
 */
#include "testserver/ts_messages.h"

#include <cstdio>

#include "client2/shared/server_msg_types.h"

namespace {

// Searched from the front, so the order of the rows carries no meaning as long as a type is listed
// once.
const ts_message_info table[] = {
    {msg_helo, "msg_helo", -1},
    {msg_auth, "msg_auth", -1},
    {msg_enrl, "msg_enrl", -1},
    {msg_sync, "msg_sync", -1},
    {msg_create, "msg_create", -1},
    {msg_modify, "msg_modify", -1},
    {msg_join, "msg_join", -1},
    {msg_netop, "msg_netop", -1},
    {msg_error, "msg_error", -1},
    {msg_set, "msg_set", -1},
    {msg_disc, "msg_disc", 16},
    {msg_udp_pong, "msg_udp_pong", 10},
    {msg_relay_pong, "msg_relay_pong", 8},
    {msg_t2_info, "msg_t2_info", -1},
    {msg_t2_netw, "msg_t2_netw", -1},
    {msg_logout, "msg_logout", 0},
    {msg_secret, "msg_secret", -1},
    {msg_t13_tun, "msg_t13_tun", -1},
    {msg_keepalive, "msg_keepalive", 32},
    {msg_t20_pass, "msg_t20_pass", -1},
    {msg_t20_pi, "msg_t20_pi", 0},
    {msg_t21_cli_attach, "msg_t21_cli_attach", -1},
    {msg_t21_cli_deploy, "msg_t21_cli_deploy", -1},
    {msg_t21_log_nat, "msg_t21_log_nat", -1},
    {msg_t21_set_guid, "msg_t21_set_guid", -1},
    {msg_t21_set_hostname, "msg_t21_set_hostname", -1},
    {msg_t23_sl_pref, "msg_t23_sl_pref", -1},
    {msg_transfer_net_ownship, "msg_transfer_net_ownship", -1},
    {msg_logon_event, "msg_logon_event", 1},
    {msg_t29_cc_relay_bps, "msg_t29_cc_relay_bps", 8},
    {msg_tcp_pong, "msg_tcp_pong", 8},
};

} // namespace

const ts_message_info* ts_message(uint8_t type)
{
    for (const ts_message_info& m : table)
        if (m.type == type)
            return &m;
    return nullptr;
}

const char* ts_message_name(uint8_t type)
{
    if (const ts_message_info* m = ts_message(type))
        return m->name;
    // Listed names are literals, but this buffer is reused: the next unlisted type on the same
    // thread overwrites the text, so two such names cannot share one log call. The longest,
    // "msg_255", fits with room to spare.
    static thread_local char buf[16];
    std::snprintf(buf, sizeof buf, "msg_%u", type);
    return buf;
}
