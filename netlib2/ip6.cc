#include "netlib2/ip6.h"

// inet_ntop is the standard conversion behind ip6_to_text. It is a pure
// formatting routine of POSIX that Windows offers under the same name, so it
// is called here rather than through the platform layer.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "common/log.h"

const char* ip6_format(const uint8_t addr[16], char* buf, size_t size)
{
    if (!addr || !buf || size < 64)
        return nullptr;
    uint16_t g[8];
    for (int i = 0; i < 8; ++i)
        g[i] = static_cast<uint16_t>(addr[2 * i] << 8 | addr[2 * i + 1]);
    // The first longest run of at least two zero groups.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (g[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && !g[j])
            ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    char* p = buf;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            *p++ = ':';
            *p++ = ':';
            i += best_len - 1;
            continue;
        }
        if (i > 0 && i != best + best_len)
            *p++ = ':';
        p += snprintf(p, 5, "%hx", g[i]);
    }
    *p = 0;
    return buf;
}

std::string ip6_to_text(const uint8_t addr[16])
{
    char buf[INET6_ADDRSTRLEN > 64 ? INET6_ADDRSTRLEN : 64];
    in6_addr a;
    memcpy(&a, addr, 16);
    if (inet_ntop(AF_INET6, &a, buf, sizeof buf))
        return buf;
    if (ip6_format(addr, buf, sizeof buf))
        return buf;
    return {};
}

void ip6_apply_prefix(const uint8_t addr[16], int prefixlen, ip6_prefix* out)
{
    if (!ASSERT(prefixlen <= 128) || !ASSERT(prefixlen >= 0 && addr && out))
        return;
    out->len = static_cast<uint8_t>(prefixlen);
    memset(out->addr, 0, 16);
    int whole = prefixlen / 8;
    memcpy(out->addr, addr, size_t(whole));
    if (int bits = prefixlen % 8)
        out->addr[whole] = static_cast<uint8_t>(addr[whole] & (0xFF << (8 - bits)));
}

std::string ip6_prefix_to_text(const ip6_prefix& prefix)
{
    return ip6_to_text(prefix.addr) + "/" + std::to_string(prefix.len);
}
