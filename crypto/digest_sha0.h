#pragma once

// SHA-0: the secure hash as first published in FIPS 180 (1993), before
// FIPS 180-1 added the one-bit rotation to the message schedule. The server's
// key fingerprint and the peer links' MAC use it, so it must stay exactly
// this function; no crypto library still carries it.

#include "crypto/digest.h"
#include "crypto/sha0_core.h"

class digest_alg_sha0 final : public digest_alg {
public:
    constexpr digest_alg_sha0() : digest_alg(64, 20) {}
    std::unique_ptr<digest_ctx> create() const override;
};

class digest_ctx_sha0 final : public digest_ctx {
public:
    // The engine is chosen by the caller only so tests can hold the engines
    // against each other.
    explicit digest_ctx_sha0(const digest_alg* a, const sha0_engine& engine = sha0_engine_best());
    ~digest_ctx_sha0() override;

    void update(const void* data, size_t len) override;
    void final(void* out) const override;
    void final_once(void* out) override;
    std::unique_ptr<digest_ctx> clone() const override;

private:
    struct state {
        uint32_t h[5];
        uint64_t bits;     // message length so far, in bits (mod 2^64)
        uint8_t buf[64];
        size_t used;       // bytes waiting in buf
    };
    void finish(state& s, uint8_t* out) const;

    state s_;
    const sha0_engine* engine_;
};

extern constinit const digest_alg_sha0 alg_sha0;
