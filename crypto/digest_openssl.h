#pragma once

// SHA-1, SHA-256 and MD5 as thin adapters over OpenSSL's EVP digests. A
// context holds one EVP context; `final` finalises a copy of it, so the
// running state is never disturbed.

#include <openssl/types.h>

#include "crypto/digest.h"

class digest_ctx_openssl : public digest_ctx {
public:
    // Throws std::bad_alloc when OpenSSL cannot make the context.
    digest_ctx_openssl(const digest_alg* a, const EVP_MD* md);
    ~digest_ctx_openssl() override;

    void update(const void* data, size_t len) override;
    void final(void* out) const override;
    void final_once(void* out) override;
    std::unique_ptr<digest_ctx> clone() const override;

private:
    digest_ctx_openssl(const digest_ctx_openssl& other);

    EVP_MD_CTX* ctx_;
};

class digest_alg_sha1 final : public digest_alg {
public:
    constexpr digest_alg_sha1() : digest_alg(64, 20) {}
    std::unique_ptr<digest_ctx> create() const override;
};

class digest_ctx_sha1 final : public digest_ctx_openssl {
public:
    explicit digest_ctx_sha1(const digest_alg* a);
};

class digest_alg_sha256 final : public digest_alg {
public:
    constexpr digest_alg_sha256() : digest_alg(64, 32) {}
    std::unique_ptr<digest_ctx> create() const override;
};

class digest_ctx_sha256 final : public digest_ctx_openssl {
public:
    explicit digest_ctx_sha256(const digest_alg* a);
};

class digest_alg_md5 final : public digest_alg {
public:
    constexpr digest_alg_md5() : digest_alg(64, 16) {}
    std::unique_ptr<digest_ctx> create() const override;
};

class digest_ctx_md5 final : public digest_ctx_openssl {
public:
    explicit digest_ctx_md5(const digest_alg* a);
};

extern constinit const digest_alg_sha1 alg_sha1;
extern constinit const digest_alg_sha256 alg_sha256;
extern constinit const digest_alg_md5 alg_md5;
