#include "crypto/digest_openssl.h"

#include <cstdlib>
#include <new>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/log.h"

constinit const digest_alg_sha1 alg_sha1;
constinit const digest_alg_sha256 alg_sha256;
constinit const digest_alg_md5 alg_md5;

namespace {

// Fetched once and kept for the life of the process: an explicit fetch spares
// every context the provider lookup that EVP_sha1() and friends would cost.
const EVP_MD* fetch(const char* name)
{
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        log_printf("digest: %s is not available\n", name);
        abort();
    }
    return md;
}

const EVP_MD* md_sha1()
{
    static const EVP_MD* md = fetch("SHA1");
    return md;
}

const EVP_MD* md_sha256()
{
    static const EVP_MD* md = fetch("SHA256");
    return md;
}

const EVP_MD* md_md5()
{
    static const EVP_MD* md = fetch("MD5");
    return md;
}

// Digest operations have no failure path for their users: once the context
// exists OpenSSL only fails them on memory exhaustion, and a wrong digest
// would be worse than stopping.
void must(int ok, const char* what)
{
    if (ok == 1)
        return;
    log_printf("digest: %s failed: %lu\n", what, ERR_get_error());
    abort();
}

} // namespace

digest_ctx_openssl::digest_ctx_openssl(const digest_alg* a, const EVP_MD* md)
    : digest_ctx(a), ctx_(EVP_MD_CTX_new())
{
    if (!ctx_ || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        ERR_clear_error();
        throw std::bad_alloc();
    }
}

digest_ctx_openssl::digest_ctx_openssl(const digest_ctx_openssl& other)
    : digest_ctx(other.alg), ctx_(EVP_MD_CTX_new())
{
    if (!ctx_)
        must(0, "context copy");
    must(EVP_MD_CTX_copy_ex(ctx_, other.ctx_), "context copy");
}

digest_ctx_openssl::~digest_ctx_openssl()
{
    EVP_MD_CTX_free(ctx_);
}

void digest_ctx_openssl::update(const void* data, size_t len)
{
    if (len)
        must(EVP_DigestUpdate(ctx_, data, len), "update");
}

void digest_ctx_openssl::final(void* out) const
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (!copy)
        must(0, "context copy");
    must(EVP_MD_CTX_copy_ex(copy, ctx_), "context copy");
    must(EVP_DigestFinal_ex(copy, static_cast<unsigned char*>(out), nullptr), "final");
    EVP_MD_CTX_free(copy);
}

void digest_ctx_openssl::final_once(void* out)
{
    must(EVP_DigestFinal_ex(ctx_, static_cast<unsigned char*>(out), nullptr), "final");
}

std::unique_ptr<digest_ctx> digest_ctx_openssl::clone() const
{
    return std::unique_ptr<digest_ctx>(new digest_ctx_openssl(*this));
}

digest_ctx_sha1::digest_ctx_sha1(const digest_alg* a) : digest_ctx_openssl(a, md_sha1()) {}
digest_ctx_sha256::digest_ctx_sha256(const digest_alg* a) : digest_ctx_openssl(a, md_sha256()) {}
digest_ctx_md5::digest_ctx_md5(const digest_alg* a) : digest_ctx_openssl(a, md_md5()) {}

std::unique_ptr<digest_ctx> digest_alg_sha1::create() const
{
    return std::make_unique<digest_ctx_sha1>(this);
}

std::unique_ptr<digest_ctx> digest_alg_sha256::create() const
{
    return std::make_unique<digest_ctx_sha256>(this);
}

std::unique_ptr<digest_ctx> digest_alg_md5::create() const
{
    return std::make_unique<digest_ctx_md5>(this);
}
