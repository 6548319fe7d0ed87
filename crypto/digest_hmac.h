#pragma once

// HMAC (RFC 2104) over any digest, with the result optionally cut to its
// first `hlen` bytes. One algorithm object per key; its owner keeps it alive
// while contexts made from it exist. It keeps the inner and outer digests
// with the padded key already absorbed, and each message starts from copies
// of them. Contexts and `final` only read the algorithm, so one key may
// serve several threads.

#include "crypto/digest.h"

extern gauge digest_alg_hmac_gauge;

class digest_alg_hmac final : public mac_alg, private gauged<digest_alg_hmac_gauge> {
public:
    // `out_len` must not exceed the inner digest's length; a longer one is
    // logged and cut to it.
    digest_alg_hmac(const digest_alg* inner, const void* key, size_t key_len, uint64_t out_len);
    ~digest_alg_hmac() override;

    std::unique_ptr<digest_ctx> create() const override;
    std::unique_ptr<mac_alg> clone() const override;

    // The inner digest (not owned).
    const digest_alg* const alg;

private:
    friend class digest_ctx_hmac;
    digest_alg_hmac(const digest_alg_hmac& other);

    // The inner and outer digests after the key padded to one block, XOR
    // 0x36 (inner) and XOR 0x5C (outer).
    std::unique_ptr<digest_ctx> inner_keyed_;
    std::unique_ptr<digest_ctx> outer_keyed_;
};

class digest_ctx_hmac final : public digest_ctx {
public:
    explicit digest_ctx_hmac(const digest_alg_hmac* a);

    void update(const void* data, size_t len) override;
    void final(void* out) const override;
    void final_once(void* out) override;
    std::unique_ptr<digest_ctx> clone() const override;

private:
    // The outer digest over the inner result `inner`.
    void outer(uint8_t* inner, void* out) const;

    const digest_alg_hmac* const hmac_;
    std::unique_ptr<digest_ctx> inner_;
};
