#include "clisrv/pkt_protect.h"

#include <openssl/crypto.h>

#include "clisrv/pkt_iv.h"
#include "common/buf_wipe.h"
#include "common/log.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"

namespace {

constexpr size_t block = 16;
constexpr size_t header = 8;

uint8_t* u8(bytes& s) { return reinterpret_cast<uint8_t*>(s.data()); }

void compute_mac(const mac_alg& mac, const bytes& rec, size_t cover, uint8_t* out)
{
    auto ctx = mac.create();
    ctx->update(rec.data(), cover);
    ctx->final_once(out);
}

} // namespace

void pkt_put_u32(char* p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

uint32_t pkt_get_u32(const char* p)
{
    auto b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

bool pkt_protect(bytes& rec, cipher_ctx* cipher, pkt_iv* iv_source, const mac_alg& mac, const uint32_t* fixed_word,
    uint32_t seq)
{
    size_t rlen = rec.size();
    if (!ASSERT(rlen >= 8) || !ASSERT(mac.hlen <= pkt_max_mac) || !ASSERT(!cipher || iv_source))
        return false;
    size_t m = mac.hlen;
    size_t cover = rlen;
    if (cipher) {
        size_t pad = block - (rlen - header) % block;
        buf_reserve_wiped(rec, pad + block + m);
        rec.append(pad + block + m, '\0');
        rec[rlen + pad - 1] = static_cast<char>(pad);
        uint8_t* iv = u8(rec) + rlen + pad;
        iv_source->next(iv);
        cipher->iv = iv;
        cipher->encrypt(u8(rec) + header, u8(rec) + header, rlen + pad - header);
        cipher->iv = nullptr;
        cover = rlen + pad + block;
    } else {
        buf_reserve_wiped(rec, m);
        rec.append(m, '\0');
    }
    pkt_put_u32(rec.data(), fixed_word ? *fixed_word : static_cast<uint32_t>(rec.size() - 4));
    pkt_put_u32(rec.data() + 4, seq);
    compute_mac(mac, rec, cover, u8(rec) + cover);
    return true;
}

bool pkt_unprotect(bytes& rec, cipher_ctx* cipher, const mac_alg& mac, uint32_t& seq)
{
    size_t n = rec.size();
    size_t m = mac.hlen;
    size_t b = cipher ? block : 0;
    // At least one cipher block and the IV, so a packet that could not have
    // been made is refused before any MAC is computed.
    if (n < 2 * b + header + m || m > pkt_max_mac)
        return false;
    if (cipher && (n - m - header) % block)
        return false;
    size_t cover = n - m;
    uint8_t want[pkt_max_mac];
    compute_mac(mac, rec, cover, want);
    bool same = CRYPTO_memcmp(want, rec.data() + cover, m) == 0;
    OPENSSL_cleanse(want, sizeof want);
    if (!same)
        return false;
    size_t end = cover;
    if (cipher) {
        size_t iv_at = cover - block;
        cipher->iv = u8(rec) + iv_at;
        cipher->decrypt(u8(rec) + header, u8(rec) + header, iv_at - header);
        cipher->iv = nullptr;
        size_t pad = static_cast<uint8_t>(rec[iv_at - 1]);
        if (pad < 1 || pad > block)
            return false;
        for (size_t i = iv_at - pad; i < iv_at - 1; i++)
            if (rec[i])
                return false;
        end = iv_at - pad;
    }
    seq = pkt_get_u32(rec.data() + 4);
    rec.resize(end);
    return true;
}
