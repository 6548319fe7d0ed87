// The low-level SHA functions are deprecated in OpenSSL 3 in favour of the
// EVP interface, whose contexts live on the heap; this file keeps their
// states in place, which is what the packet path needs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "client2/engine/transport/tun_mac.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

// absorb_key builds a SHA_CTX directly inside inner_ and outer_, so the build must stop if the
// struct outgrows those arrays or their alignment.
static_assert(sizeof(SHA_CTX) <= 128 && alignof(SHA_CTX) <= 16);

namespace {

constexpr size_t block = 64;

// Ties a context type to its digest calls, so the HMAC steps below are written once; a type
// without a specialisation does not compile.
template <class Ctx>
struct sha_ops;

template <>
struct sha_ops<SHA_CTX> {
    static constexpr size_t len = SHA_DIGEST_LENGTH;
    static void init(SHA_CTX* c) { SHA1_Init(c); }
    static void update(SHA_CTX* c, const void* d, size_t n) { SHA1_Update(c, d, n); }
    static void final(uint8_t* out, SHA_CTX* c) { SHA1_Final(out, c); }
};

template <class Ctx>
void absorb_key(const void* key, size_t key_len, unsigned char* inner, unsigned char* outer)
{
    using ops = sha_ops<Ctx>;
    uint8_t k[block] = {};
    // HMAC wants a key of exactly one block. A 20-byte key keeps 44 zero bytes after it, a 64-byte
    // key is used as it is, and a 65-byte key is replaced by its 20-byte digest plus zeros.
    if (key_len > block) {
        Ctx c;
        ops::init(&c);
        ops::update(&c, key, key_len);
        ops::final(k, &c);
        OPENSSL_cleanse(&c, sizeof c);
    } else if (key_len) {
        std::memcpy(k, key, key_len);
    }
    uint8_t pad[block];
    for (size_t i = 0; i < block; ++i)
        pad[i] = k[i] ^ 0x36;
    auto* ci = reinterpret_cast<Ctx*>(inner);
    ops::init(ci);
    ops::update(ci, pad, block);
    for (size_t i = 0; i < block; ++i)
        pad[i] = k[i] ^ 0x5c;
    auto* co = reinterpret_cast<Ctx*>(outer);
    ops::init(co);
    ops::update(co, pad, block);
    // The stack copies would reveal the key; from here on only the two digest states carry it.
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad, sizeof pad);
}

template <class Ctx>
void run(const unsigned char* inner, const unsigned char* outer, const void* data, size_t len, uint8_t* full)
{
    using ops = sha_ops<Ctx>;
    Ctx c;
    // Working on a copy leaves the keyed states as they were, so the same MAC can serve the next
    // packet.
    std::memcpy(&c, inner, sizeof c);
    ops::update(&c, data, len);
    uint8_t h[ops::len];
    ops::final(h, &c);
    std::memcpy(&c, outer, sizeof c);
    ops::update(&c, h, sizeof h);
    ops::final(full, &c);
}

} // namespace

tun_mac::~tun_mac() { clear(); }

void tun_mac::set(kind k, const void* key, size_t key_len, size_t tag_len)
{
    // Wipes the former key first, so changing from one kind to another leaves no old state behind.
    clear();
    kind_ = k;
    if (k == sha256) {
        key256_.set(key, key_len);
        tag_len_ = tag_len < SHA256_DIGEST_LENGTH ? tag_len : SHA256_DIGEST_LENGTH;
    } else if (k == sha1) {
        absorb_key<SHA_CTX>(key, key_len, inner_, outer_);
        // A request for 12 bytes stays 12; a request for 32 becomes 20.
        tag_len_ = tag_len < SHA_DIGEST_LENGTH ? tag_len : SHA_DIGEST_LENGTH;
    } else {
        tag_len_ = 0;
    }
}

void tun_mac::clear()
{
    OPENSSL_cleanse(inner_, sizeof inner_);
    OPENSSL_cleanse(outer_, sizeof outer_);
    key256_.clear();
    kind_ = none;
    tag_len_ = 0;
}

void tun_mac::compute(const void* data, size_t len, uint8_t* tag) const
{
    if (kind_ == sha256) {
        hmac_sha256(key256_, data, len, tag, tag_len_);
        return;
    }
    // SHA-1 writes its full 20 bytes here, so the caller's buffer needs room only for the cut tag.
    // An unkeyed MAC returns without writing to it.
    uint8_t full[max_tag];
    if (kind_ == sha1)
        run<SHA_CTX>(inner_, outer_, data, len, full);
    else
        return;
    std::memcpy(tag, full, tag_len_);
}

bool tun_mac::check(const void* data, size_t len, const uint8_t* tag) const
{
    // Without this, an unkeyed MAC would compare zero bytes and accept every packet.
    if (kind_ == none)
        return false;
    uint8_t want[max_tag];
    compute(data, len, want);
    return CRYPTO_memcmp(want, tag, tag_len_) == 0;
}
