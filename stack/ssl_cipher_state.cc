/*
 * Protects and unprotects TLS records in place, taking the MAC over the plaintext before
 * encryption. A state comes from create, and each record of its direction then passes through
 * tls_encrypt or tls_decrypt, which both use compute_mac and next_seq. The sequence number and IV
 * carry over between records, so a state must see them in order.
 */
#include "stack/ssl_cipher_state.h"

#include "common/log.h"
#include "crypto/cipher_aes.h"
#include "crypto/digest_openssl.h"

#include <openssl/crypto.h>

#include <cstring>

std::unique_ptr<ssl_cipher_state> ssl_cipher_state::create(std::string_view mac_key, std::string_view key,
    std::string_view iv)
{
    if (mac_key.size() != ssl_mac_key_len || key.size() != ssl_key_len || iv.size() != ssl_block_len)
        return nullptr;
    std::unique_ptr<cipher_key> k = alg_aes.create_key(256, 1, key.data());
    if (!k)
        return nullptr;
    auto st = std::make_unique<ssl_cipher_state>();
    st->mac = std::make_unique<digest_alg_hmac>(&alg_sha1, mac_key.data(), mac_key.size(), ssl_mac_len);
    st->cipher = std::make_unique<cbc>(std::move(k));
    std::memcpy(st->iv, iv.data(), ssl_block_len);
    return st;
}

ssl_cipher_state::~ssl_cipher_state() { OPENSSL_cleanse(iv, sizeof iv); }

bool ssl_cipher_state::compute_mac(const uint8_t* header, const uint8_t* plain, size_t plain_len,
    uint8_t* out) const
{
    std::unique_ptr<digest_ctx> ctx = mac->create();
    if (!ctx)
        return false;
    // The MAC covers plain_len rather than the header's own length bytes, which both directions
    // rewrite only after the MAC is computed.
    uint8_t h[5] = {header[0], header[1], header[2], uint8_t(plain_len >> 8), uint8_t(plain_len)};
    ctx->update(seq, sizeof seq);
    ctx->update(h, sizeof h);
    ctx->update(plain, plain_len);
    ctx->final(out);
    return true;
}

void ssl_cipher_state::next_seq()
{
    // Big-endian increment: a byte that wraps to 0 carries into the one before it, so 00 FF
    // becomes 01 00.
    for (int i = 7; i >= 0; i--)
        if (++seq[i] != 0)
            break;
}

bool tls_encrypt(ssl_cipher_state* st, bytes& buf, size_t offset)
{
    size_t plain_len = buf.size() - offset - 5;
    if (!st) {
        buf[offset + 3] = char(plain_len >> 8);
        buf[offset + 4] = char(plain_len);
        return true;
    }
    // pad is one less than the number of padding bytes. For 16 plaintext bytes, 36 % 16 = 4 gives
    // pad = 11 and a fragment of 16 + 20 + 11 + 1 = 48.
    size_t pad = ssl_block_len - (plain_len + ssl_mac_len) % ssl_block_len - 1;
    size_t frag_len = plain_len + ssl_mac_len + pad + 1;
    buf.resize(offset + 5 + frag_len);
    // Taken after the resize, which may move the buffer.
    uint8_t* rec = reinterpret_cast<uint8_t*>(buf.data()) + offset;
    if (!st->compute_mac(rec, rec + 5, plain_len, rec + 5 + plain_len)) {
        buf.resize(offset + 5 + plain_len);
        return false;
    }
    std::memset(rec + 5 + plain_len + ssl_mac_len, int(pad), pad + 1);
    st->cipher->iv = st->iv;
    st->cipher->encrypt(rec + 5, rec + 5, frag_len);
    std::memcpy(st->iv, rec + 5 + frag_len - ssl_block_len, ssl_block_len);
    rec[3] = uint8_t(frag_len >> 8);
    rec[4] = uint8_t(frag_len);
    st->next_seq();
    return true;
}

int tls_decrypt(ssl_cipher_state* st, uint8_t* rec, size_t& frag_len)
{
    if (!st)
        return 0;
    if (frag_len % ssl_block_len != 0)
        return 20;
    if (!ASSERT(frag_len > 0))
        return 20;
    uint8_t* frag = rec + 5;
    // Decryption overwrites the fragment, so its last ciphertext block, the next record's IV, is
    // saved first.
    uint8_t kept[ssl_block_len];
    std::memcpy(kept, frag + frag_len - ssl_block_len, ssl_block_len);
    st->cipher->iv = st->iv;
    st->cipher->decrypt(frag, frag, frag_len);
    std::memcpy(st->iv, kept, ssl_block_len);

    // A bad padding does not stop here: the MAC is computed either way, so
    // the two faults cost the same time.
    size_t pad = frag[frag_len - 1];
    bool bad_pad = pad + 1 > frag_len;
    if (bad_pad) {
        pad = 0;
    } else {
        // All pad + 1 trailing bytes must equal pad: in a 48-byte fragment ending in 11, bytes 36
        // to 47 are compared, leaving 16 of data and 20 of MAC.
        unsigned diff = 0;
        for (size_t i = frag_len - pad - 1; i < frag_len; i++)
            diff |= frag[i] ^ unsigned(pad);
        bad_pad = diff != 0;
    }
    size_t len = frag_len - pad - 1;
    if (len < ssl_mac_len) {
        log_printf("tls_decrypt length err: rec_len:%d, mac_hlen:%d\n", int(len), int(ssl_mac_len));
        return 20;
    }
    len -= ssl_mac_len;
    uint8_t mac[ssl_mac_len];
    if (!st->compute_mac(rec, frag, len, mac))
        return 80;
    if (CRYPTO_memcmp(mac, frag + len, ssl_mac_len) != 0 || bad_pad)
        return 20;
    st->next_seq();
    frag_len = len;
    rec[3] = uint8_t(len >> 8);
    rec[4] = uint8_t(len);
    return 0;
}
