/*
 * Connects the block-cipher interface to an AES engine. The algorithm object checks the parameters
 * and makes a key; the key expands its schedule once, in its constructor, and later operations
 * pass that schedule to the engine picked then.
 */
#include "crypto/cipher_aes.h"

#include <openssl/crypto.h>

#include "common/log.h"

constinit const cipher_alg_aes alg_aes;

unsigned cipher_alg_aes::init_kl(unsigned kl) const
{
    switch (kl) {
    case 0: return 256;
    case 128:
    case 192:
    case 256: return kl;
    default: return 0;
    }
}

bool cipher_alg_aes::init_kr(unsigned kr) const
{
    return kr <= 1;
}

std::unique_ptr<cipher_key> cipher_alg_aes::create_key(unsigned kl, unsigned kr, const void* key) const
{
    // init_kl gives 0 for an unsupported length, so it both validates and sizes the key: a `kl` of
    // 0 becomes 256 bits, and `key` must then hold 32 bytes.
    if (!ASSERT(init_kl(kl) && init_kr(kr) && key))
        return nullptr;
    return std::make_unique<cipher_key_aes>(this, static_cast<const uint8_t*>(key), init_kl(kl) / 8);
}

cipher_key_aes::cipher_key_aes(const cipher_alg* a, const uint8_t* key, size_t key_len, const aes_engine& engine)
    : cipher_key(a), engine_(&engine)
{
    aes_expand_key(ks_, key, key_len);
}

cipher_key_aes::~cipher_key_aes()
{
    // The round keys reveal the key itself.
    OPENSSL_cleanse(&ks_, sizeof ks_);
}

void cipher_key_aes::encrypt(const void* in, void* out) const
{
    if (!ASSERT(in && out))
        return;
    engine_->encrypt(ks_, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
}

void cipher_key_aes::decrypt(const void* in, void* out) const
{
    if (!ASSERT(in && out))
        return;
    engine_->decrypt(ks_, static_cast<const uint8_t*>(in), static_cast<uint8_t*>(out));
}

std::unique_ptr<cipher_key> cipher_key_aes::clone() const
{
    // make_unique cannot reach the private copy constructor. Copying takes over the expanded
    // schedule, so nothing is expanded again.
    return std::unique_ptr<cipher_key>(new cipher_key_aes(*this));
}

void cipher_key_aes::cbc_encrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const
{
    engine_->cbc_encrypt(ks_, in, out, blocks, iv);
}

void cipher_key_aes::cbc_decrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const
{
    engine_->cbc_decrypt(ks_, in, out, blocks, iv);
}
