#include "client2/engine/cli/cli_format.h"

#include <arpa/inet.h>

#include "common/text_forms.h"

#include <cstdio>

namespace {

std::string code_text(uint8_t code) { return "[" + std::to_string(code) + "]"; }

void put_escape(std::string& out, const char* form, unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
}

// The length of the well-formed UTF-8 sequence at `s` (at most `n` bytes
// long), or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_length(const unsigned char* s, size_t n, uint32_t& cp)
{
    unsigned char c = s[0];
    size_t len;
    uint32_t min;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2, min = 0x80, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3, min = 0x800, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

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

std::string cli_printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '\\') {
            out += "\\\\";
            i++;
        } else if (c < 0x20 || c == 0x7f) {
            put_escape(out, "\\x%02x", c);
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else {
            uint32_t cp = 0;
            size_t len = utf8_length(s + i, n - i, cp);
            if (len == 0) {
                put_escape(out, "\\x%02x", c);
                i++;
            } else if (cp <= 0x9f) {
                put_escape(out, "\\u%04x", cp);
                i += len;
            } else {
                out.append(text, i, len);
                i += len;
            }
        }
    }
    return out;
}
