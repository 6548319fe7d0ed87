#pragma once

// Small helpers for the OpenSSL calls of the public-key code: owners for
// library objects, and a guard that leaves OpenSSL's per-thread error queue
// empty, so one failed operation never shows up in the next one's check.

#include <memory>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

struct ossl_free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};

template <typename T>
using ossl_ptr = std::unique_ptr<T, ossl_free>;

struct ossl_error_scope {
    ossl_error_scope() { ERR_clear_error(); }
    ~ossl_error_scope() { ERR_clear_error(); }
    ossl_error_scope(const ossl_error_scope&) = delete;
    ossl_error_scope& operator=(const ossl_error_scope&) = delete;
};

// A key of `type` ("RSA", "DH") made from the parameters in `bld`; null on
// failure.
ossl_ptr<EVP_PKEY> ossl_pkey_from(const char* type, int selection, OSSL_PARAM_BLD* bld);
