#pragma once

// AES (FIPS 197) with 128-, 192- and 256-bit keys. Keys compute with the
// processor's AES instructions when it has them, else with portable code;
// both give the same results.

#include "crypto/aes_core.h"
#include "crypto/cipher.h"

class cipher_alg_aes final : public cipher_alg {
public:
    constexpr cipher_alg_aes() : cipher_alg(16) {}

    // 128, 192 and 256 as they are; 0 is the default, 256.
    unsigned init_kl(unsigned kl) const override;
    // 0 and 1; the value plays no further part.
    bool init_kr(unsigned kr) const override;
    std::unique_ptr<cipher_key> create_key(unsigned kl, unsigned kr, const void* key) const override;
};

extern constinit const cipher_alg_aes alg_aes;

class cipher_key_aes final : public cipher_key {
public:
    // `key` holds key_len (16, 24 or 32) bytes. The engine is chosen by the
    // caller only so tests can hold the engines against each other.
    cipher_key_aes(const cipher_alg* a, const uint8_t* key, size_t key_len,
                   const aes_engine& engine = aes_engine_best());
    ~cipher_key_aes() override;

    void encrypt(const void* in, void* out) const override;
    void decrypt(const void* in, void* out) const override;
    std::unique_ptr<cipher_key> clone() const override;
    void cbc_encrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const override;
    void cbc_decrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const override;

    int rounds() const { return ks_.rounds; }
    // The expanded key, for the batch functions of crypto/aes_batch.h; valid
    // while the key lives.
    const aes_schedule& schedule() const { return ks_; }

private:
    cipher_key_aes(const cipher_key_aes& other) = default;

    aes_schedule ks_;
    const aes_engine* engine_;
};
