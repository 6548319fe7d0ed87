#pragma once

// Block ciphers behind small interfaces, so a user holds an algorithm, a key
// and a mode context without knowing which cipher is inside. Algorithms are
// constant, process-wide objects. Keys are read-only once made and may be
// shared between threads; a mode context carries its `iv` pointer and serves
// one user at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/gauge.h"

class cipher_key;

class cipher_alg {
public:
    constexpr explicit cipher_alg(uint64_t block_len) : blen(block_len) {}
    virtual ~cipher_alg() = default;
    cipher_alg(const cipher_alg&) = delete;
    cipher_alg& operator=(const cipher_alg&) = delete;

    // The key length in bits that will be used for `kl`, 0 when unsupported.
    virtual unsigned init_kl(unsigned kl) const = 0;
    // Whether the second key parameter is acceptable.
    virtual bool init_kr(unsigned kr) const = 0;
    // A new key from `kl` bits at `key`; null (after an assertion) when the
    // parameters are refused.
    virtual std::unique_ptr<cipher_key> create_key(unsigned kl, unsigned kr, const void* key) const = 0;

    const uint64_t blen;
};

extern gauge cipher_key_gauge;

class cipher_key : private gauged<cipher_key_gauge> {
public:
    explicit cipher_key(const cipher_alg* a) : alg(a) {}
    virtual ~cipher_key() = default;
    cipher_key& operator=(const cipher_key&) = delete;

    // One block from `in` to `out`; the two may be the same.
    virtual void encrypt(const void* in, void* out) const = 0;
    virtual void decrypt(const void* in, void* out) const = 0;
    virtual std::unique_ptr<cipher_key> clone() const = 0;

    // CBC over `blocks` whole blocks, chaining from `iv`, for the `cbc` mode.
    // The default goes block by block through encrypt/decrypt; a cipher
    // overrides them to keep its key schedule in registers across a buffer
    // and, when decrypting, to work on several blocks at once. `in` and `out`
    // may be the same buffer, and `iv` may point into `in`.
    virtual void cbc_encrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const;
    virtual void cbc_decrypt(const uint8_t* in, uint8_t* out, size_t blocks, const uint8_t* iv) const;

    const cipher_alg* const alg;

protected:
    cipher_key(const cipher_key& other) = default;
};

extern gauge cipher_ctx_gauge;

// A mode of operation over one key (owned).
class cipher_ctx : private gauged<cipher_ctx_gauge> {
public:
    explicit cipher_ctx(std::unique_ptr<cipher_key> k) : key(std::move(k)) {}
    virtual ~cipher_ctx() = default;
    cipher_ctx(const cipher_ctx&) = delete;
    cipher_ctx& operator=(const cipher_ctx&) = delete;

    virtual void encrypt(const void* in, void* out, size_t bytes) = 0;
    virtual void decrypt(const void* in, void* out, size_t bytes) = 0;
    // A new context over a clone of the key, with no `iv`.
    virtual std::unique_ptr<cipher_ctx> clone() const = 0;

    std::unique_ptr<cipher_key> key;
    // The current chaining block (not owned); the user points it at the
    // initialisation vector before each call.
    const uint8_t* iv = nullptr;
};
