#pragma once

// The MACs of tunnel packets: HMAC-SHA-256 with a 32-byte tag (tunnel
// protocol 2), HMAC-SHA-1 cut to 12 bytes (protocol 1), and the relay MAC
// (HMAC-SHA-256 cut to 12 bytes). The padded key is absorbed once, when the
// MAC is keyed; every packet then starts from plain copies of the inner and
// outer states on the stack, so computing a tag allocates nothing. The
// general digest objects of crypto/ make a context on the heap per message,
// which the packet path cannot afford. SHA-256 runs on the batch engines of
// crypto/hmac_sha256_batch.h, whose key the send and receive batches take
// from here (batch_key); SHA-1 stays on OpenSSL's block functions.
//
// One owner (an SA or a link), loop thread only; the batch key may be read
// by any thread while nobody sets the MAC.

#include "crypto/hmac_sha256_batch.h"

#include <cstddef>
#include <cstdint>

class tun_mac {
public:
    enum kind : uint8_t { none, sha256, sha1 };
    static constexpr size_t max_tag = 32;

    tun_mac() = default;
    ~tun_mac();
    tun_mac(const tun_mac& other) = default;
    tun_mac& operator=(const tun_mac& other) = default;

    // Keys the MAC; `tag_len` is cut to the digest's length.
    void set(kind k, const void* key, size_t key_len, size_t tag_len);
    void clear();
    bool keyed() const { return kind_ != none; }
    size_t tag_len() const { return tag_len_; }

    // Writes tag_len() bytes over `len` bytes at `data`.
    void compute(const void* data, size_t len, uint8_t* tag) const;
    // Compares the tag of data[0, len) with `tag` in constant time.
    bool check(const void* data, size_t len, const uint8_t* tag) const;
    // The HMAC-SHA-256 key for hmac_sha256_batch; null for other kinds.
    const hmac_sha256_key* batch_key() const { return kind_ == sha256 ? &key256_ : nullptr; }

private:
    kind kind_ = none;
    size_t tag_len_ = 0;
    hmac_sha256_key key256_;
    // SHA-1's inner and outer digest states after the padded key: OpenSSL's
    // SHA_CTX, kept as bytes so this header stays free of the low-level
    // digest declarations.
    alignas(16) unsigned char inner_[128] = {};
    alignas(16) unsigned char outer_[128] = {};
};
