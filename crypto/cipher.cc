#include "crypto/cipher.h"

#include <cstring>

#include "common/log.h"

gauge cipher_key_gauge("cipher_key");
gauge cipher_ctx_gauge("cipher_ctx");

namespace {

constexpr size_t max_block = 32;

} // namespace

void cipher_key::cbc_encrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const
{
    size_t bl = alg->blen;
    if (!ASSERT(bl <= max_block))
        return;
    uint8_t work[max_block];
    for (size_t b = 0; b < blocks; ++b, in += bl, out += bl) {
        for (size_t i = 0; i < bl; ++i)
            work[i] = in[i] ^ iv[i];
        encrypt(work, out);
        iv = out;
    }
}

void cipher_key::cbc_decrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const
{
    size_t bl = alg->blen;
    if (!ASSERT(bl <= max_block))
        return;
    // Forward, keeping each ciphertext block until the next one is done, so
    // that decrypting in place still has it to XOR with.
    uint8_t prev[max_block], cur[max_block];
    memcpy(prev, iv, bl);
    for (size_t b = 0; b < blocks; ++b, in += bl, out += bl) {
        memcpy(cur, in, bl);
        decrypt(cur, out);
        for (size_t i = 0; i < bl; ++i)
            out[i] ^= prev[i];
        memcpy(prev, cur, bl);
    }
}
