#pragma once

// SHA-0: the secure hash as first published in FIPS 180 (1993), before
// FIPS 180-1 added the one-bit rotation to the message schedule. The server's
// key fingerprint and the peer links' MAC use it, so it must stay exactly
// this function; no crypto library still carries it.

#include "crypto/digest.h"

class digest_alg_sha0 final : public digest_alg {
public:
    constexpr digest_alg_sha0() : digest_alg(64, 20) {}
    std::unique_ptr<digest_ctx> create() const override;
};

class digest_ctx_sha0 final : public digest_ctx {
public:
    explicit digest_ctx_sha0(const digest_alg* a);
    ~digest_ctx_sha0() override;

    void update(const void* data, size_t len) override;
    void final(void* out) const override;

private:
    struct state {
        uint32_t h[5];
        uint64_t bits;     // message length so far, in bits (mod 2^64)
        uint8_t buf[64];
        size_t used;       // bytes waiting in buf
    };
    static void compress(uint32_t h[5], const uint8_t* block);
    static void finish(state& s, uint8_t* out);

    state s_;
};

extern constinit const digest_alg_sha0 alg_sha0;
