/*
 * Binds the legacy constants and key pair to the common suite.
 */
#include "client2/shared/suite_v2.h"

#include "crypto/dh.h"
#include "crypto/digest_sha0.h"

namespace {

// 60 is three 20-byte digests; 52 is 32 + 20.
const suite_params v2_params{&alg_sha0, 60, 52, 20, 12};

} // namespace

suite_v2_ctx::suite_v2_ctx() : suite_ctx(v2_params, dh_key_link) {}

std::unique_ptr<suite_v2_ctx> suite_v2_create()
{
    auto s = std::make_unique<suite_v2_ctx>();
    suite_init(*s);
    return s;
}
