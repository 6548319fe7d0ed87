#include "client2/shared/cfg_secret.h"

#include "common/log.h"
#include "common/uue.h"
#include "crypto/cipher_aes.h"
#include "crypto/cipher_mod_cbc.h"

#include <openssl/crypto.h>

#include <cstdint>

namespace {

constexpr size_t block = 16;
constexpr size_t key_size = 32;
constexpr size_t max_decoded = 255;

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

} // namespace

void secret_wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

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
    auto ctx = make_cbc(key);
    if (!ctx)
        return false;
    size_t pad = block - text.size() % block;
    // Room for the padding first: a copy that grew would leave its first
    // block, with the clear text, to the heap.
    wiped plain;
    plain.buf.reserve(text.size() + pad);
    plain.buf.assign(text);
    plain.buf.append(pad, static_cast<char>(pad));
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
    // A last byte of 0 counts as no padding, as every reader of the format
    // has taken it.
    size_t pad = p[n - 1];
    if (pad > n)
        return false;
    for (size_t i = n - pad; i < n; i++)
        if (p[i] != pad)
            return false;
    out.assign(data.buf, 0, n - pad);
    return true;
}
