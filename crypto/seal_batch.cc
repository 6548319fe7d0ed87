#include "crypto/seal_batch.h"

#include <algorithm>

#include <openssl/crypto.h>

namespace {

// Packets go through both steps a slice at a time, so the MAC reads what
// the cipher has just written while it is still in the first-level cache:
// 32 packets of 1,400 bytes nearly fill it, and keep every lane of the
// widest AES engine busy.
constexpr size_t slice = 32;

} // namespace

void seal_batch(const seal_job* jobs, size_t n)
{
    seal_batch(jobs, n, aes_engine_best(), nullptr);
}

void open_batch(const seal_job* jobs, size_t n, bool* ok)
{
    open_batch(jobs, n, ok, aes_engine_best(), nullptr);
}

// `sha` null: the engine that suits each slice's number of MACs.
void seal_batch(const seal_job* jobs, size_t n, const aes_engine& aes, const sha256_engine* sha)
{
    aes_cbc_job cbc[slice];
    hmac_sha256_job mac[slice];
    for (size_t at = 0; at < n; at += slice) {
        const size_t k = std::min(slice, n - at);
        size_t macs = 0;
        for (size_t i = 0; i < k; ++i) {
            cbc[i] = jobs[at + i].cbc;
            if (jobs[at + i].mac.key)
                mac[macs++] = jobs[at + i].mac;
        }
        aes_cbc_encrypt_batch(cbc, k, aes);
        hmac_sha256_batch(mac, macs, sha ? *sha : sha256_engine_for_batch(macs));
    }
}

void open_batch(const seal_job* jobs, size_t n, bool* ok, const aes_engine& aes, const sha256_engine* sha)
{
    aes_cbc_job cbc[slice];
    hmac_sha256_job mac[slice];
    uint8_t tags[slice][32];
    for (size_t at = 0; at < n; at += slice) {
        const size_t k = std::min(slice, n - at);
        size_t macs = 0;
        for (size_t i = 0; i < k; ++i) {
            if (!jobs[at + i].mac.key)
                continue;
            mac[macs] = jobs[at + i].mac;
            mac[macs].tag = tags[macs];
            ++macs;
        }
        hmac_sha256_batch(mac, macs, sha ? *sha : sha256_engine_for_batch(macs));
        size_t m = 0, decrypt = 0;
        for (size_t i = 0; i < k; ++i) {
            const seal_job& j = jobs[at + i];
            bool good = true;
            if (j.mac.key) {
                const size_t len = std::min<size_t>(j.mac.tag_len, 32);
                good = CRYPTO_memcmp(tags[m++], j.mac.tag, len) == 0;
            }
            ok[at + i] = good;
            if (good)
                cbc[decrypt++] = j.cbc;
        }
        aes_cbc_decrypt_batch(cbc, decrypt, aes);
    }
}
