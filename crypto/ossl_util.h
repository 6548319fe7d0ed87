#pragma once

// Small helpers for the OpenSSL calls of the public-key code: owners for
// library objects, a guard that leaves OpenSSL's per-thread error queue
// empty (so one failed operation never shows up in the next one's check),
// and a builder of library keys from our big numbers.

#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

class bignum;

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

// Collects the components of a library key. Private components go through
// copies flagged secure: the parameter array then keeps them in a block
// that is wiped when it is freed, where plain ones would stay in the heap.
// Every push returns false on allocation failure, and `make` then fails.
class ossl_key_params {
public:
    ossl_key_params();
    ossl_key_params(const ossl_key_params&) = delete;
    ossl_key_params& operator=(const ossl_key_params&) = delete;

    ossl_key_params& push(const char* name, const bignum& v);
    ossl_key_params& push_secret(const char* name, const bignum& v);

    // A key of `type` ("RSA", "DH") with `selection` (EVP_PKEY_KEYPAIR,
    // EVP_PKEY_PUBLIC_KEY); null on failure.
    ossl_ptr<EVP_PKEY> make(const char* type, int selection);

private:
    ossl_ptr<OSSL_PARAM_BLD> bld_;
    std::vector<ossl_ptr<BIGNUM>> secrets_;
    bool ok_;
};
