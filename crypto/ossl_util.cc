#include "crypto/ossl_util.h"

ossl_ptr<EVP_PKEY> ossl_pkey_from(const char* type, int selection, OSSL_PARAM_BLD* bld)
{
    ossl_ptr<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld));
    ossl_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
        return nullptr;
    return ossl_ptr<EVP_PKEY>(key);
}
