/*
 * Checks a CBC request, then hands the key the whole run of blocks at once. A refused call leaves
 * the output and `iv` untouched.
 */
#include "crypto/cipher_mod_cbc.h"

#include "common/log.h"

bool cbc::check(const void* in, const void* out, size_t bytes) const
{
    // Refusing zero bytes also keeps `bytes - bl` in encrypt from underflowing.
    if (!ASSERT(in && out && bytes && key && iv))
        return false;
    return ASSERT(bytes % key->alg->blen == 0);
}

void cbc::encrypt(const void* in, void* out, size_t bytes)
{
    if (!check(in, out, bytes))
        return;
    size_t bl = key->alg->blen;
    uint8_t* o = static_cast<uint8_t*>(out);
    key->cbc_encrypt(static_cast<const uint8_t*>(in), o, bytes / bl, iv);
    // With 48 bytes and 16-byte blocks this is out + 32.
    iv = o + bytes - bl;
}

void cbc::decrypt(const void* in, void* out, size_t bytes)
{
    if (!check(in, out, bytes))
        return;
    key->cbc_decrypt(static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out), bytes / key->alg->blen, iv);
}

std::unique_ptr<cipher_ctx> cbc::clone() const
{
    return std::make_unique<cbc>(key ? key->clone() : nullptr);
}
