#include "client2/engine/cli/cli_format.h"

#include <arpa/inet.h>

#include "client2/shared/ipc_types.h"
#include "common/text_forms.h"

#include <cstdio>

namespace {

std::string code_text(uint8_t code) { return "[" + std::to_string(code) + "]"; }

} // namespace

std::string net_result_text(uint8_t code)
{
    switch (code) {
    case 15: return "network name is already taken";
    case 16:
    case 18:
    case 20:
    case 26: return "network not found";
    case 17:
    case 19: return "you are not an owner";
    case 21:
    case 31: return "you are an owner";
    case 22: return "you are already a member";
    case 23: return "access denied";
    case 24: return "invalid password";
    case 25: return "the network is full";
    case 27: return "you are not a member";
    case 28: return "already online";
    case 29: return "already offline";
    case 160: return "you are online in another gateway type network";
    case 161: return "gateway not allowed on this machine";
    case 162: return "gateway is offline";
    case 163: return "you are on the same network as the gateway";
    case 164: return "no request to be cancelled";
    case 165: return "request already pending";
    case 166: return "already attached";
    case 224: return "reached the maximum number of networks";
    case 225: return "network is suspended";
    case 230: return "reached the maximum number of network memberships";
    case 231: return "manual approval required, try with 'do-join'";
    case 232: return "you are banned";
    case 233: return "network is locked";
    case 234: return "you are not an admin";
    case 252: return "not found";
    case 253: return "denied";
    case IPCR_no_answer: return "no answer from the servers";
    default: return code_text(code);
    }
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
