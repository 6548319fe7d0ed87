#include "frames.h"

#include <cstring>
#include <stdexcept>

#include "netlib2/checksum.h"

namespace {

void put16_at(frame& f, size_t at, uint16_t v)
{
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
}

} // namespace

frame hex(const std::string& text)
{
    frame out;
    int nibble = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '\n')
            continue;
        else
            throw std::invalid_argument("hex: bad character");
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(uint8_t(nibble << 4 | v));
            nibble = -1;
        }
    }
    if (nibble >= 0)
        throw std::invalid_argument("hex: odd digit count");
    return out;
}

frame cat(std::initializer_list<frame> parts)
{
    frame out;
    for (const frame& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

frame filler(size_t n, uint8_t first)
{
    frame out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(first + i);
    return out;
}

frame eth(uint16_t type, const frame& payload)
{
    frame f = hex("02 00 00 00 00 01 02 00 00 00 00 02 00 00");
    put16_at(f, 12, type);
    return cat({f, payload});
}

frame ip4(uint8_t proto, const frame& payload, uint16_t frag, const frame& options)
{
    frame h = hex("45 00 00 00 12 34 00 00 40 00 00 00 c0 00 02 02 c0 00 02 01");
    h.insert(h.end(), options.begin(), options.end());
    h[0] = uint8_t(0x40 | h.size() / 4);
    put16_at(h, 2, uint16_t(h.size() + payload.size()));
    put16_at(h, 6, frag);
    h[9] = proto;
    uint16_t sum = netlib_checksum(h.data(), h.size());
    memcpy(&h[10], &sum, 2);
    return cat({h, payload});
}

frame ip6(uint8_t next, const frame& payload)
{
    frame h = hex("60 00 00 00 00 00 00 40"
                  "20 01 0d b8 00 01 00 00 00 00 00 00 00 00 00 02"
                  "20 01 0d b8 00 01 00 00 00 00 00 00 00 00 00 01");
    put16_at(h, 4, uint16_t(payload.size()));
    h[6] = next;
    return cat({h, payload});
}

frame udp(uint16_t sport, uint16_t dport, const frame& payload)
{
    frame h(8);
    put16_at(h, 0, sport);
    put16_at(h, 2, dport);
    put16_at(h, 4, uint16_t(8 + payload.size()));
    return cat({h, payload});
}

frame tcp(const frame& payload)
{
    frame h = hex("c0 01 00 50 00 00 00 01 00 00 00 00 50 18 ff ff 00 00 00 00");
    return cat({h, payload});
}

parsed::parsed(const frame& f, uint16_t ether_type) : size(f.size())
{
    base = new uint8_t[size ? size : 1];
    if (size)
        memcpy(base, f.data(), size);
    netbuf b{base, base + size};
    ok = netlib_parse_frame(&b, &h, ether_type);
}

parsed::~parsed()
{
    delete[] base;
}
