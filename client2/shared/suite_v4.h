#pragma once

// The login's suite: HMAC-SHA-256 derivation of 64 bytes of key material,
// AES-256-CBC and HMAC-SHA-256 with a 32-byte MAC, over the process-wide
// `dh_key_login` pair. Its key material also keys the control connection's
// message protection (msg_crypto_v4).

#include "client2/shared/suite_ctx.h"

class suite_v4_ctx final : public suite_ctx {
public:
    suite_v4_ctx();
};

// A new suite over `dh_key_login` with a fresh nonce.
std::unique_ptr<suite_v4_ctx> suite_v4_create();
