/*
 * Turns codes and addresses into printed text through stateless functions. The three result
 * lookups share one bracketed-number fallback, so an unlisted code still shows its value, while
 * link_kind_text falls back to a dash.
 */
#include "client2/engine/cli/cli_format.h"

#include <arpa/inet.h>

#include "client2/shared/ipc_types.h"
#include "client2/shared/net_results.h"
#include "common/text_forms.h"

#include <cstdio>

namespace {

std::string code_text(uint8_t code) { return "[" + std::to_string(code) + "]"; }

} // namespace

std::string net_result_text(uint8_t code)
{
    if (const net_result_row* row = net_result_find(code))
        return row->text;
    return code_text(code);
}

std::string ipc_result_text(uint8_t code)
{
    switch (code) {
    case 2: return "unknown error";
    case 3: return "not found";
    case 4: return "bad param";
    case 5: return "busy";
    case 8: return "access denied";
    default: return code_text(code);
    }
}

std::string update_result_text(uint8_t code)
{
    switch (code) {
    case 2: return "download error";
    case 3: return "malformed version info";
    case 4: return "package is not valid";
    case 5: return "error in initiating the upgrade";
    default: return code_text(code);
    }
}

std::string ipc_client_format_cidr(uint32_t addr, uint32_t mask)
{
    // Counting stops at the first zero bit from the top: 0xffffff00 gives 24, 0xff00ff00 gives 8.
    // The bound is tested before the shift, which would be undefined for 32.
    int bits = 0;
    for (; bits < 32 && (mask & (0x80000000u >> bits)); bits++) {
    }
    return ip4_to_text(addr) + "/" + std::to_string(bits);
}

bool ip6_is_zero(const ip6_bytes& a)
{
    for (uint8_t b : a)
        if (b)
            return false;
    return true;
}

std::string ip6_text(const ip6_bytes& a)
{
    // INET6_ADDRSTRLEN has room for the longest IPv6 text with its terminating zero.
    char buf[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, a.data(), buf, sizeof buf))
        return "";
    return buf;
}

const char* link_kind_text(uint8_t kind)
{
    switch (kind) {
    case 1: return "direct";
    case 2: return "via relay";
    case 3: return "via server";
    default: return "-";
    }
}

std::string cli_printable(const std::string& text) { return text_printable(text, true); }
