#include "clisrv/msg_crypto_v4.h"

#include <openssl/crypto.h>

#include "clisrv/pkt_protect.h"
#include "common/log.h"
#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/dh.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"
#include "crypto/random.h"

namespace {

constexpr size_t key_len = 64;
constexpr size_t derived_len = 128;
constexpr size_t mac_len = 32;

void wipe(bytes& s)
{
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

} // namespace

msg_crypto_v4::msg_crypto_v4()
{
    // The key pair is process-wide and made only once: a failure here leaves
    // it at zero, and derive_keys then refuses.
    static bool attempted = false;
    if (!attempted) {
        attempted = true;
        dh_keypair_ensure(dh_key_msg);
    }
}

msg_crypto_v4::~msg_crypto_v4() = default;

void msg_crypto_v4::start()
{
    gx = dh_key_msg.pub;
    random_string(nx, 128);
    random_bytes(&sid, sizeof sid);
}

bool msg_crypto_v4::check() const
{
    return ny.size() >= 64 && ny.size() <= 256 && !gy.is_zero() && gy.bytes() <= dh_group.p.bytes();
}

bool msg_crypto_v4::set_keys(const bytes& km, bool mac_only)
{
    if (km.size() < key_len)
        return false;
    const uint8_t* k = reinterpret_cast<const uint8_t*>(km.data());
    if (mac_only) {
        tx_cipher.reset();
        rx_cipher.reset();
    } else {
        tx_cipher = std::make_unique<cbc>(alg_aes.create_key(256, 0, k));
        rx_cipher = std::make_unique<cbc>(alg_aes.create_key(256, 0, k));
    }
    tx_mac = std::make_unique<digest_alg_hmac>(&alg_sha256, k + 32, 32, mac_len);
    rx_mac = std::make_unique<digest_alg_hmac>(&alg_sha256, k + 32, 32, mac_len);
    wipe(nx);
    wipe(ny);
    gx = bignum();
    gy = bignum();
    ready_ = true;
    return true;
}

bool msg_crypto_v4::derive_keys(bool initiator, bool mac_only)
{
    if (!ASSERT(check() && gx.bytes() && nx.size()))
        return false;
    bignum z;
    if (!dh_compute_shared(z, dh_group, dh_key_msg.priv, dh_key_msg.pub, gy))
        return false;
    bytes zk = z.to_bytes();
    digest_alg_hmac prf(&alg_sha256, zk.data(), zk.size(), alg_sha256.hlen);
    wipe(zk);
    const bytes& first = initiator ? nx : ny;
    const bytes& second = initiator ? ny : nx;
    bytes km;
    uint8_t out[32];
    for (uint8_t counter = 1; km.size() < derived_len; counter++) {
        auto ctx = prf.create();
        ctx->update(km.data(), km.size());
        ctx->update(first.data(), first.size());
        ctx->update(second.data(), second.size());
        ctx->update(&counter, 1);
        ctx->final(out);
        km.append(reinterpret_cast<const char*>(out), sizeof out);
    }
    OPENSSL_cleanse(out, sizeof out);
    bool ok = set_keys(km, mac_only);
    wipe(km);
    return ok;
}

bool msg_crypto_v4::protect(bytes& rec, bool udp)
{
    if (!ready_) {
        if (!ASSERT(!udp) || !ASSERT(rec.size() >= 4))
            return false;
        pkt_put_u32(rec.data(), static_cast<uint32_t>(rec.size() - 4));
        return true;
    }
    if (!pkt_protect(rec, tx_cipher.get(), &tx_iv_, *tx_mac, udp ? &sid : nullptr, tseq))
        return false;
    tseq++;
    return true;
}

bool msg_crypto_v4::unprotect(bytes& rec)
{
    if (!ready_)
        return true;
    return pkt_unprotect(rec, rx_cipher.get(), *rx_mac, rseq);
}
