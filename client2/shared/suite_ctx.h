#pragma once

// A suite is one key agreement and the packet protection that follows from
// it: both sides' nonces and Diffie-Hellman public values, key material
// derived from the shared secret (or handed in), and a cipher and MAC that
// protect packets in the format of clisrv/pkt_protect.h. The two suites,
// suite_v4_ctx (the login) and suite_v2_ctx (legacy peer links), differ only
// in the constants of `suite_params`.
//
// Owned by the login or by a link, used on the loop thread only. The suite
// records sequence numbers and does not judge them: a stream user requires
// each received number to follow the last, a datagram user checks `rseq`
// against a window of its own.

#include <cstdint>
#include <memory>

#include "clisrv/pkt_iv.h"
#include "common/gauge.h"
#include "common/msg.h"
#include "crypto/bignum.h"

class digest_alg;
struct dh_keypair;
class cipher_ctx;
class mac_alg;

struct suite_params {
    const digest_alg* digest;  // of the derivation and the MAC
    size_t derived_len;        // key material that derive_keys makes
    size_t needed_len;         // key material that set_keys needs
    size_t mac_key_len;        // MAC key, from byte 32 of the key material
    size_t mac_len;            // MAC bytes on the wire
};

extern gauge suite_ctx_gauge;

class suite_ctx {
public:
    virtual ~suite_ctx();
    suite_ctx(const suite_ctx&) = delete;
    suite_ctx& operator=(const suite_ctx&) = delete;

    // When `key_material` is long enough, keeps it in `km` and builds a new
    // cipher and MAC from it (AES-256 key first, MAC key from byte 32). Too
    // short: false, and nothing changes. Rekeying keeps both sequence
    // numbers.
    bool set_keys(const bytes& key_material);
    // Derives `km` from the shared secret with `gy` and both nonces (the
    // initiator's first) and keys the suite with it; with `wipe` the
    // material is wiped afterwards. False (nothing changed) when a value is
    // missing or the secret cannot be computed.
    bool derive_keys(bool wipe);
    // `rec` holds 8 bytes of header space and the payload. Unkeyed, only the
    // length word is written. False (record unchanged) when it is too short.
    bool protect(bytes& rec);
    // Unkeyed, every record passes unchanged. Otherwise false for a short,
    // misaligned, forged or badly padded packet (contents then undefined);
    // on success the record keeps its 8 header bytes and `rseq` is set.
    bool unprotect(bytes& rec);

    bytes nx;          // own nonce
    bytes ny;          // peer's nonce
    bignum gx;         // own public value
    bignum gy;         // peer's public value
    bytes km;          // key material, derived or given; wiped when freed
    uint32_t rid = 0;  // the peer side's identifier, kept for the owner
    uint32_t sid = 0;  // first header word in fixed-header mode
    uint32_t rseq = 0; // sequence number of the last packet unprotected
    uint32_t tseq = 0; // sequence number of the next packet protected
    bool ready = false;
    // The first header word is `sid` (UDP) rather than the length (TCP).
    bool fixed_header = true;
    dh_keypair* keypair;
    // The side whose nonce comes first in the derivation.
    bool initiator = true;

protected:
    suite_ctx(const suite_params& params, dh_keypair& pair);

private:
    const suite_params& params_;
    std::unique_ptr<cipher_ctx> cipher_;
    pkt_iv iv_;
    std::unique_ptr<mac_alg> mac_;
    gauged<suite_ctx_gauge> counted_;
};

// The family's key pair (made on first use), a copy of its public value in
// `gx` and a nonce of 64 to 95 random bytes in `nx`.
void suite_init(suite_ctx& suite);
