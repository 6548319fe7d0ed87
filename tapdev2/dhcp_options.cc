/*
 * Translates between an adapter configuration and the byte block of DHCP options. The builder
 * works out the whole size first, compares it with both limits and then writes without further
 * checks, so its two halves must test the same conditions. The parser walks the same layout back
 * and skips codes it does not know. Addresses are held in host order and written high byte first.
 */
#include "tapdev2/dhcp_options.h"

#include "common/log.h"

namespace {

void put_addrs(uint8_t*& p, uint8_t code, const std::vector<uint32_t>& addrs)
{
    *p++ = code;
    *p++ = uint8_t(addrs.size() * 4);
    for (uint32_t a : addrs) {
        *p++ = uint8_t(a >> 24);
        *p++ = uint8_t(a >> 16);
        *p++ = uint8_t(a >> 8);
        *p++ = uint8_t(a);
    }
}

// Takes whole groups of four bytes and ignores a rest: n = 10 gives two addresses.
std::vector<uint32_t> get_addrs(const uint8_t* v, size_t n)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 4 <= n; i += 4)
        out.push_back(uint32_t(v[i]) << 24 | uint32_t(v[i + 1]) << 16 | uint32_t(v[i + 2]) << 8 | v[i + 3]);
    return out;
}

} // namespace

bool tap_build_dhcp_options(const tap_conf& conf, uint8_t* buf, uint32_t& len)
{
    // An option's length is one byte: 63 addresses make 252 and fit, 64 make 256 and are refused.
    if (!ASSERT(conf.domain.length() < 256) || !ASSERT(conf.dns.size() * 4 < 256)
        || !ASSERT(conf.nbt_ns.size() * 4 < 256))
        return false;
    // Example: a 7-character domain and two DNS servers need 1 + 9 + 10 = 20 bytes.
    size_t size = 1;
    if (!conf.domain.empty())
        size += 2 + conf.domain.size();
    if (!conf.dns.empty())
        size += 2 + 4 * conf.dns.size();
    if (conf.nbt_type)
        size += 3;
    if (!conf.nbt_ns.empty())
        size += 2 + 4 * conf.nbt_ns.size();
    if (size > dhcp_options_limit || size > len)
        return false;
    uint8_t* p = buf;
    *p++ = conf.opts_flag ? 1 : 0;
    if (!conf.domain.empty()) {
        *p++ = 15;
        *p++ = uint8_t(conf.domain.size());
        for (char c : conf.domain)
            *p++ = uint8_t(c);
    }
    if (!conf.dns.empty())
        put_addrs(p, 6, conf.dns);
    if (conf.nbt_type) {
        *p++ = 46;
        *p++ = 1;
        *p++ = conf.nbt_type;
    }
    if (!conf.nbt_ns.empty())
        put_addrs(p, 44, conf.nbt_ns);
    len = uint32_t(size);
    return true;
}

bool tap_parse_dhcp_options(const std::string& block, dhcp_option_values& out)
{
    // After a false result, out still holds the options read before the bad one.
    out = {};
    auto* b = reinterpret_cast<const uint8_t*>(block.data());
    size_t i = block.empty() ? 0 : 1; // the lead byte
    while (i < block.size()) {
        // The first test keeps b[i + 1] inside the block when just one byte is left.
        if (i + 2 > block.size() || i + 2 + b[i + 1] > block.size())
            return false;
        uint8_t code = b[i], n = b[i + 1];
        const uint8_t* v = b + i + 2;
        switch (code) {
        case 15:
            out.has_domain = true;
            out.domain.assign(reinterpret_cast<const char*>(v), n);
            break;
        case 6:
            out.dns = get_addrs(v, n);
            break;
        case 46:
            out.nbt_type = n ? v[0] : 0;
            break;
        case 44:
            out.nbt_ns = get_addrs(v, n);
            break;
        default:
            break;
        }
        i += 2 + n;
    }
    return true;
}
