#pragma once

// Protection of the native control connection: AES-256-CBC and
// HMAC-SHA-256 with a 32-byte MAC, both directions keyed from the same 64
// bytes of key material (encryption key first, MAC key second). The login
// keys it with the material of its own key agreement; the class's own
// agreement (start, check, derive_keys) runs over the process-wide
// `dh_key_msg`, made at the first construction.

#include "clisrv/msg_crypto.h"
#include "clisrv/pkt_iv.h"

class msg_crypto_v4 final : public msg_crypto {
public:
    msg_crypto_v4();
    ~msg_crypto_v4() override;

    void start() override;
    // The peer's nonce is 64 to 256 bytes and `gy` is non-zero and no longer
    // than the group's prime.
    bool check() const override;
    // Needs at least 64 bytes; further bytes are ignored. Consumes the
    // handshake values (nonces emptied, public values zero).
    bool set_keys(const bytes& km, bool mac_only) override;
    // 128 bytes of key material from the shared secret and both nonces, the
    // initiator's first; only the first 64 are used.
    bool derive_keys(bool initiator, bool mac_only) override;
    bool ready() const override { return ready_; }
    bool protect(bytes& rec, bool udp) override;
    bool unprotect(bytes& rec) override;

private:
    pkt_iv tx_iv_;
};
