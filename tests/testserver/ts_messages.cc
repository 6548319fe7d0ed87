#include "testserver/ts_messages.h"

#include <cstdio>

namespace {

const ts_message_info table[] = {
    {1, "msg_helo", -1},
    {2, "msg_auth", -1},
    {3, "msg_enrl", -1},
    {5, "msg_sync", -1},
    {6, "msg_create", -1},
    {7, "msg_modify", -1},
    {9, "msg_join", -1},
    {10, "msg_netop", -1},
    {14, "msg_error", -1},
    {22, "msg_set", -1},
    {24, "msg_disc", -1},
    {29, "msg_t2_info", -1},
    {30, "msg_t2_netw", -1},
    {32, "msg_logout", 0},
    {33, "msg_secret", -1},
    {44, "msg_t13_tun", -1},
    {55, "msg_keepalive", 32},
    {58, "msg_t20_pass", -1},
    {59, "msg_t20_pi", 0},
    {60, "msg_t21_cli_attach", -1},
    {61, "msg_t21_cli_deploy", -1},
    {64, "msg_t21_set_hostname", -1},
    {74, "msg_transfer_net_ownship", -1},
    {78, "msg_logon_event", 1},
    {80, "msg_t29_cc_relay_bps", 8},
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
    static thread_local char buf[16];
    std::snprintf(buf, sizeof buf, "msg_%u", type);
    return buf;
}
