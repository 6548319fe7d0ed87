#pragma once

// Message digests behind one small interface. An algorithm (`digest_alg`) is
// a constant, process-wide object that makes running computations
// (`digest_ctx`); the caller owns a context and uses it from one thread at a
// time. `final` never disturbs the running state: it completes a copy, so a
// context may be finalised any number of times and updated further in
// between (the handshake digests read intermediate values this way).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/gauge.h"

class digest_ctx;

class digest_alg {
public:
    constexpr digest_alg(uint64_t block_len, uint64_t hash_len) : blen(block_len), hlen(hash_len) {}
    virtual ~digest_alg() = default;
    digest_alg(const digest_alg&) = delete;
    digest_alg& operator=(const digest_alg&) = delete;

    virtual std::unique_ptr<digest_ctx> create() const = 0;

    // Block length and result length in bytes.
    const uint64_t blen;
    const uint64_t hlen;
};

extern gauge digest_ctx_gauge;

class digest_ctx : private gauged<digest_ctx_gauge> {
public:
    explicit digest_ctx(const digest_alg* a) : alg(a) {}
    virtual ~digest_ctx() = default;
    digest_ctx(const digest_ctx&) = delete;
    digest_ctx& operator=(const digest_ctx&) = delete;

    virtual void update(const void* data, size_t len) = 0;
    // Writes alg->hlen bytes to `out`.
    virtual void final(void* out) const = 0;
    // As `final`, for a context that is not used again afterwards: it may
    // finish its own state instead of a copy.
    virtual void final_once(void* out) { final(out); }
    // A new context in the same state, from the same algorithm.
    virtual std::unique_ptr<digest_ctx> clone() const = 0;

    // The algorithm that made this context (not owned). For an HMAC context
    // it is the HMAC algorithm, so `hlen` is the truncated length.
    const digest_alg* const alg;
};

// A keyed digest that can be copied with its key.
class mac_alg : public digest_alg {
public:
    using digest_alg::digest_alg;
    virtual std::unique_ptr<mac_alg> clone() const = 0;
};

// Resizes `out` to the context's result length and finalises into it.
void digest_final_string(const digest_ctx& ctx, std::string& out);
