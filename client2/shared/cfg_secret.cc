#include "client2/shared/cfg_secret.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "common/uue.h"
#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"
#include "crypto/random.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t block = 16;
constexpr size_t key_size = 32;
constexpr size_t max_decoded = 255;
constexpr size_t tag_size = 32;

// Wipes a buffer that held clear text when it goes out of scope.
struct wiped {
    std::string buf;
    ~wiped() { secret_wipe(buf); }
};

std::unique_ptr<cbc> make_cbc(const std::string& key)
{
    auto k = alg_aes.create_key(256, 1, key.data());
    if (!k)
        return nullptr;
    return std::make_unique<cbc>(std::move(k));
}

// The text padded to whole blocks, in a buffer reserved for it first: a
// copy that grew would leave its first block, with the clear text, to the
// heap.
void pad_into(wiped& plain, const std::string& text)
{
    size_t pad = block - text.size() % block;
    plain.buf.reserve(text.size() + pad);
    plain.buf.assign(text);
    plain.buf.append(pad, static_cast<char>(pad));
}

// The length of the text before PKCS #7 padding of `n` decrypted bytes,
// or false when the padding is wrong. A last byte of 0 counts as no
// padding, as every reader of the settings files' form has taken it (the
// text then ends in a zero byte, which the caller refuses).
bool unpadded(const uint8_t* p, size_t n, size_t& len)
{
    size_t pad = p[n - 1];
    if (pad > n)
        return false;
    for (size_t i = n - pad; i < n; i++)
        if (p[i] != pad)
            return false;
    len = n - pad;
    return true;
}

// What a password can be: UTF-8 (every window and the command line give
// it so) without a zero byte. A block that decrypted to noise, from a
// flipped bit or another key, seldom is.
bool plausible_text(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (p[i] == 0)
            return false;
        if (p[i] < 0x80) {
            i++;
            continue;
        }
        uint32_t cp;
        size_t len = utf8_length(p + i, n - i, cp);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

// A key of the sealed form: HMAC-SHA256 of `label` under the value key.
void derive_key(const std::string& value_key, const char* label, wiped& out)
{
    digest_alg_hmac alg(&alg_sha256, value_key.data(), value_key.size(), tag_size);
    auto ctx = alg.create();
    ctx->update(label, strlen(label));
    out.buf.resize(tag_size);
    ctx->final_once(out.buf.data());
}

void seal_tag(const std::string& value_key, const char* data, size_t len, uint8_t* tag)
{
    wiped mac_key;
    derive_key(value_key, "tarnell sealed value: check", mac_key);
    digest_alg_hmac alg(&alg_sha256, mac_key.buf.data(), mac_key.buf.size(), tag_size);
    auto ctx = alg.create();
    ctx->update(data, len);
    ctx->final_once(tag);
}

std::unique_ptr<cbc> seal_cbc(const std::string& value_key)
{
    wiped cipher_key;
    derive_key(value_key, "tarnell sealed value: cipher", cipher_key);
    return make_cbc(cipher_key.buf);
}

} // namespace

void secret_wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

bool cfg_secret_storable(const std::string& text)
{
    return text.size() <= cfg_secret_max && plausible_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const std::string& cfg_default_value_key()
{
    // Process-wide constant: the setting's default value.
    static const std::string key(
        "\x3e\x8a\x6f\x0d\x9c\x2b\x75\x41\xa8\xe6\xd0\xf3\x9b\x2c\x7e\x41"
        "\x58\xd3\xa6\xf0\xc9\xe2\xb7\x4d\x1a\x8f\x6e\x03\xc5\xd9\x2b\x7a",
        key_size);
    return key;
}

bool cfg_value_encrypt(const std::string& text, std::string& out, const std::string& key)
{
    if (key.size() != key_size) {
        log_printf("cfg: value key is not %zu bytes\n", key_size);
        return false;
    }
    if (text.size() > cfg_secret_max) {
        log_printf("cfg: secret value longer than %zu bytes, not written\n", cfg_secret_max);
        return false;
    }
    if (!cfg_secret_storable(text)) {
        log_printf("cfg: secret value is not UTF-8 text without a zero byte, not written\n");
        return false;
    }
    auto ctx = make_cbc(key);
    if (!ctx)
        return false;
    wiped plain;
    pad_into(plain, text);
    const uint8_t zero_iv[block] = {};
    ctx->iv = zero_iv;
    auto* p = reinterpret_cast<uint8_t*>(plain.buf.data());
    ctx->encrypt(p, p, plain.buf.size());
    out = uue_encode(plain.buf);
    return true;
}

bool cfg_value_decrypt(const std::string& base64, std::string& out, const std::string& key)
{
    if (key.size() != key_size || base64.empty() || base64.size() % 4)
        return false;
    size_t n = uue_decoded_size(base64.data(), base64.size());
    if (n < 1 || n > max_decoded || n % block)
        return false;
    wiped data;
    if (!uue_decode(base64, data.buf) || data.buf.size() != n)
        return false;
    auto ctx = make_cbc(key);
    if (!ctx)
        return false;
    const uint8_t zero_iv[block] = {};
    ctx->iv = zero_iv;
    auto* p = reinterpret_cast<uint8_t*>(data.buf.data());
    ctx->decrypt(p, p, n);
    size_t len;
    if (!unpadded(p, n, len) || !plausible_text(p, len))
        return false;
    out.assign(data.buf, 0, len);
    return true;
}

bool cfg_value_seal(const std::string& text, std::string& out, const std::string& key)
{
    if (key.size() != key_size) {
        log_printf("cfg: value key is not %zu bytes\n", key_size);
        return false;
    }
    if (text.size() > cfg_sealed_max) {
        log_printf("cfg: sealed value longer than %zu bytes, not written\n", cfg_sealed_max);
        return false;
    }
    auto ctx = seal_cbc(key);
    if (!ctx)
        return false;
    wiped plain;
    pad_into(plain, text);
    std::string sealed;
    random_string(sealed, block);
    sealed.reserve(block + plain.buf.size() + tag_size);
    ctx->iv = reinterpret_cast<const uint8_t*>(sealed.data());
    auto* p = reinterpret_cast<uint8_t*>(plain.buf.data());
    ctx->encrypt(p, p, plain.buf.size());
    sealed += plain.buf;
    uint8_t tag[tag_size];
    seal_tag(key, sealed.data(), sealed.size(), tag);
    sealed.append(reinterpret_cast<const char*>(tag), tag_size);
    out = std::move(sealed);
    return true;
}

bool cfg_value_unseal(const std::string& sealed, std::string& out, const std::string& key)
{
    if (key.size() != key_size || sealed.size() < 2 * block + tag_size || (sealed.size() - tag_size) % block)
        return false;
    const size_t body = sealed.size() - tag_size;
    uint8_t tag[tag_size];
    seal_tag(key, sealed.data(), body, tag);
    if (CRYPTO_memcmp(tag, sealed.data() + body, tag_size) != 0)
        return false;
    auto ctx = seal_cbc(key);
    if (!ctx)
        return false;
    wiped data;
    data.buf.assign(sealed, block, body - block);
    ctx->iv = reinterpret_cast<const uint8_t*>(sealed.data());
    auto* p = reinterpret_cast<uint8_t*>(data.buf.data());
    ctx->decrypt(p, p, data.buf.size());
    size_t len;
    // The check passed, so only a writer's fault could leave the padding
    // wrong; still no text is made up from it.
    if (!unpadded(p, data.buf.size(), len))
        return false;
    out.assign(data.buf, 0, len);
    return true;
}
