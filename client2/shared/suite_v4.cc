/*
 * Binds the login's constants and key pair to the common suite.
 */
#include "client2/shared/suite_v4.h"

#include "crypto/dh.h"
#include "crypto/digest_openssl.h"

namespace {

// Two 32-byte digests give 64, all used: 32 + 32.
const suite_params v4_params{&alg_sha256, 64, 64, 32, 32};

} // namespace

suite_v4_ctx::suite_v4_ctx() : suite_ctx(v4_params, dh_key_login) {}

std::unique_ptr<suite_v4_ctx> suite_v4_create()
{
    auto s = std::make_unique<suite_v4_ctx>();
    suite_init(*s);
    return s;
}
