#pragma once

// The legacy peer links' suite: HMAC-SHA-0 derivation of 60 bytes of key
// material (52 used), AES-256-CBC and HMAC-SHA-0 cut to a 12-byte MAC, over
// the process-wide `dh_key_link` pair.

#include "client2/shared/suite_ctx.h"

class suite_v2_ctx final : public suite_ctx {
public:
    suite_v2_ctx();
};

// A new suite over `dh_key_link` with a fresh nonce.
std::unique_ptr<suite_v2_ctx> suite_v2_create();
