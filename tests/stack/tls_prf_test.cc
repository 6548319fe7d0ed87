/*
 * Compares tls_prf with the crypto library's implementation on the same inputs. Secrets and seeds
 * come from a fixed pattern, so a failure repeats exactly, and the table varies secret and output
 * lengths around the points where halves and hash blocks meet.
 */
#include "stack/tls_prf.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <string>

namespace {

// The crypto library's own TLS 1.0 PRF (MD5-SHA1 digest), as the reference.
std::string library_prf(const std::string& secret, const std::string& label, const std::string& seed, size_t n)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The library takes label and seed as one string. params only points into it, so it must live
    // until the derive call.
    std::string label_seed = label + seed;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("MD5-SHA1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<char*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, label_seed.data(), label_seed.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string out(n, '\0');
    int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), n, params);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    // An empty result signals failure, which the size check in the test catches before the
    // contents are compared.
    return ok == 1 ? out : std::string();
}

// The factor 131 is odd, so no byte value repeats within 256 bytes and misplaced bytes show up.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 131 + seed * 17 + 7) & 0xFF);
    return s;
}

} // namespace

// Odd secrets share their middle byte between the halves; outputs that end
// inside a block and the 1160-byte key block of the own TLS pipe.
TEST(tls_prf, matches_the_crypto_library)
{
    // MD5 yields 16 bytes a round and SHA-1 20, so 17 bytes end just inside a second MD5 block. A
    // 47-byte secret gives two 24-byte halves sharing one byte.
    struct row {
        size_t secret_len;
        const char* label;
        size_t out_len;
    } rows[] = {
        {48, "key expansion", 1160},
        {256, "master secret", 48},
        {255, "master secret", 48},
        {47, "client finished", 12},
        {1, "server finished", 12},
        {384, "x", 17},
    };
    for (const row& r : rows) {
        std::string secret = pattern(r.secret_len, 1);
        std::string seed = pattern(64, 2);
        std::string got(r.out_len, '\x55');
        ASSERT_TRUE(tls_prf(secret, r.label, seed, reinterpret_cast<uint8_t*>(got.data()), r.out_len));
        std::string want = library_prf(secret, r.label, seed, r.out_len);
        ASSERT_EQ(want.size(), r.out_len);
        EXPECT_EQ(got, want) << r.secret_len << " " << r.label << " " << r.out_len;
    }
}
