#include "crypto/ossl_util.h"

#include "crypto/bignum.h"

ossl_key_params::ossl_key_params() : bld_(OSSL_PARAM_BLD_new()), ok_(bld_ != nullptr) {}

ossl_key_params& ossl_key_params::push(const char* name, const bignum& v)
{
    ok_ = ok_ && OSSL_PARAM_BLD_push_BN(bld_.get(), name, v.get());
    return *this;
}

ossl_key_params& ossl_key_params::push_secret(const char* name, const bignum& v)
{
    if (!ok_)
        return *this;
    // The builder reads the value when the array is made, so the copy lives
    // as long as the builder.
    ossl_ptr<BIGNUM> copy(BN_secure_new());
    ok_ = copy && BN_copy(copy.get(), v.get()) && OSSL_PARAM_BLD_push_BN(bld_.get(), name, copy.get());
    secrets_.push_back(std::move(copy));
    return *this;
}

ossl_ptr<EVP_PKEY> ossl_key_params::make(const char* type, int selection)
{
    if (!ok_)
        return nullptr;
    ossl_ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld_.get()));
    ossl_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
        return nullptr;
    return ossl_ptr<EVP_PKEY>(key);
}
