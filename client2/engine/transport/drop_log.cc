/*
 * Limits log lines by a one-second window for each drop reason. The window starts with a line that
 * is asked for, not on a full second. allow() keeps the counts and log() writes only when it
 * agrees; lines left out stay unreported until the same reason asks again in a later window.
 */
#include "client2/engine/transport/drop_log.h"

#include "common/log.h"

#include <cstdarg>
#include <cstddef>

namespace {

// Indexed by the value of drop_reason, so the order must follow the enum; the assert below
// compares only the number of names.
const char* const names[] = {
    "udp_short",   "udp_unknown_tid", "total_enc",       "per_tunnel",      "unknown_spi",    "duplicate",
    "invalid_mac", "unchecked",       "too_short",       "invalid_size",    "pad_size",       "pad_byte",
    "ka_echo",     "ka_interval",     "ka_loss",         "rddp_full",       "rddp_dhcp",       "srv_pkt_link",   "mobile_pkt_link",
    "mobile_blocked", "unknown_peer", "conn_data_op",    "eth_src",         "ip4_src",        "ip4_dst",
    "ip6_src",     "ip6_dst",         "too_long",        "malformed",       "l2_size",        "l2_learn",
    "l2_full",     "gw",              "gw_held",         "dhcp_reply",      "chat_code",      "chat_answer",
    "chat_network", "chat_text",      "chat_bound",
};
static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(drop_reason::count_));

} // namespace

const char* drop_reason_name(drop_reason r)
{
    const auto i = static_cast<size_t>(r);
    return i < static_cast<size_t>(drop_reason::count_) ? names[i] : "?";
}

bool drop_log::allow(drop_reason r, uint32_t now_ms)
{
    entry& e = e_[static_cast<size_t>(r)];
    // Unsigned subtraction survives the wrap of now_ms: 0x300 - 0xFFFFFF00 is 0x400, 1024 ms. An
    // unused entry has no lines, and its window_ms means nothing yet.
    if (e.lines == 0 || now_ms - e.window_ms >= 1000) {
        if (e.left_out)
            log_printf("drop: %u lines of %s were left out\n", e.left_out, drop_reason_name(r));
        e.window_ms = now_ms;
        e.lines = 0;
        e.left_out = 0;
    }
    if (e.lines >= lines_per_second) {
        e.left_out++;
        return false;
    }
    e.lines++;
    return true;
}

void drop_log::log(drop_reason r, uint32_t now_ms, const char* format, ...)
{
    if (!allow(r, now_ms))
        return;
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}
