/*
 * Builds and checks echo messages in which an HMAC-SHA-1 covers the data that precedes it. The
 * builder and the checker derive the MAC through one helper, so they agree on what is covered, and
 * both message builders share one routine for the header and checksum. No state is kept between
 * calls beyond the constant default key.
 */
#include "client2/shared/icmp_probe.h"

#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"
#include "netlib2/checksum.h"

#include <cstring>
#include <openssl/crypto.h>

namespace {

void probe_mac(const std::string& key, const void* data, size_t len, uint8_t out[icmp_probe_mac_len])
{
    digest_alg_hmac hmac(&alg_sha1, key.data(), key.size(), icmp_probe_mac_len);
    auto ctx = hmac.create();
    ctx->update(data, len);
    ctx->final(out);
}

bytes echo(uint8_t type, uint16_t seq, const bytes& data)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, 0);
    msg_put_u16(m, 0);
    msg_put_u16(m, icmp_probe_ident);
    msg_put_u16(m, seq);
    m.append(data);
    // The checksum is taken while its own field at offset 2 is still zero, then written over that
    // field; any later change to the message would invalidate it.
    uint16_t sum = netlib_checksum(m.data(), m.size());
    memcpy(m.data() + 2, &sum, 2);
    return m;
}

} // namespace

const std::string& icmp_probe_default_key()
{
    static const std::string key(
        "\x5e\x89\x7d\x8c\xbf\x73\x03\xd6\x74\xb2\x38\x87\x24\x88\x65\xc4"
        "\xf1\x19\x01\x31\x3b\x4e\x21\xbe\x98\x9c\x23\x45\x0d\x08\x27\x69",
        icmp_probe_key_len);
    return key;
}

bytes icmp_probe_opening() { return echo(8, icmp_probe_open_seq, {}); }

bytes icmp_probe_build(const std::string& key, const bytes& payload)
{
    bytes data;
    data.reserve(1 + payload.size() + icmp_probe_mac_len);
    data.push_back(1);
    data.append(payload);
    uint8_t mac[icmp_probe_mac_len];
    probe_mac(key, data.data(), data.size(), mac);
    data.append(reinterpret_cast<const char*>(mac), sizeof mac);
    return echo(0, 0, data);
}

bool icmp_probe_check_mac(const std::string& key, const uint8_t* data, size_t& len)
{
    if (len <= icmp_probe_mac_len)
        return false;
    // Data of 31 bytes covers 11: the leading 1, which stays in the returned length, and a 10-byte
    // payload.
    size_t covered = len - icmp_probe_mac_len;
    uint8_t want[icmp_probe_mac_len];
    probe_mac(key, data, covered, want);
    if (CRYPTO_memcmp(want, data + covered, icmp_probe_mac_len) != 0)
        return false;
    len = covered;
    return true;
}
