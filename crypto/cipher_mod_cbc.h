#pragma once

// Cipher-block chaining (NIST SP 800-38A) over one key, without padding: the
// users pad. Before each call the user points `iv` at the chaining block.
// After `encrypt`, `iv` points at the last ciphertext block written, in the
// output buffer; `decrypt` leaves it alone. Input and output may be the same
// buffer; partly overlapping buffers are not supported.

#include "crypto/cipher.h"

class cbc final : public cipher_ctx {
public:
    explicit cbc(std::unique_ptr<cipher_key> k) : cipher_ctx(std::move(k)) {}

    void encrypt(const void* in, void* out, size_t bytes) override;
    void decrypt(const void* in, void* out, size_t bytes) override;
    std::unique_ptr<cipher_ctx> clone() const override;

private:
    bool check(const void* in, const void* out, size_t bytes) const;
};
