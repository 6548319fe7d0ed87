#include "crypto/seal_batch.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "test_engines.h"

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t seal_random_bytes(std::mt19937& rng, size_t n)
{
    bytes_t b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// A packet laid out as the tunnel sends one: a 10-byte header, the
// ciphertext, the IV after it, then the tag; the MAC covers all but the tag.
constexpr size_t header = 10;

struct packet {
    size_t blocks;
    bool mac;
    bytes_t plain, iv, buf;
    uint8_t* text() { return buf.data() + header; }
    size_t covered() const { return header + 16 * blocks + 16; }
    uint8_t* tag() { return buf.data() + covered(); }
};

struct fixture {
    bytes_t aes_key, mac_key;
    aes_schedule ks;
    hmac_sha256_key mk;
    std::vector<packet> ps;
    std::vector<seal_job> jobs;

    explicit fixture(std::mt19937& rng, size_t n)
    {
        aes_key = seal_random_bytes(rng, 32);
        mac_key = seal_random_bytes(rng, 32);
        aes_expand_key(ks, aes_key.data(), 32);
        mk.set(mac_key.data(), 32);
        for (size_t i = 0; i < n; ++i) {
            packet p;
            p.blocks = i % 7 == 3 ? 0 : 1 + rng() % 90;
            p.mac = i % 5 != 4;
            p.plain = seal_random_bytes(rng, 16 * p.blocks);
            p.iv = seal_random_bytes(rng, 16);
            p.buf = seal_random_bytes(rng, header);
            p.buf.insert(p.buf.end(), p.plain.begin(), p.plain.end());
            p.buf.insert(p.buf.end(), p.iv.begin(), p.iv.end());
            p.buf.resize(p.buf.size() + 32, 0);
            ps.push_back(std::move(p));
        }
        for (auto& p : ps)
            jobs.push_back({{&ks, p.text() + 16 * p.blocks, p.text(), p.text(), p.blocks},
                            {p.mac ? &mk : nullptr, p.buf.data(), p.covered(), p.tag(), 32}});
    }

    // What OpenSSL makes of packet i.
    bytes_t expected(size_t i)
    {
        packet& p = ps[i];
        bytes_t out(p.buf.begin(), p.buf.begin() + header);
        bytes_t ct(p.plain.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, aes_key.data(), p.iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        if (!ct.empty()) {
            EVP_EncryptUpdate(ctx, ct.data(), &n, p.plain.data(), int(p.plain.size()));
        }
        EVP_CIPHER_CTX_free(ctx);
        out.insert(out.end(), ct.begin(), ct.end());
        out.insert(out.end(), p.iv.begin(), p.iv.end());
        bytes_t tag(32, 0);
        unsigned len = 0;
        if (p.mac)
            HMAC(EVP_sha256(), mac_key.data(), 32, out.data(), out.size(), tag.data(), &len);
        out.insert(out.end(), tag.begin(), tag.end());
        return out;
    }
};

std::vector<const sha256_engine*> sha_engines_here()
{
    std::vector<const sha256_engine*> e;
    for (const char* name : {"openssl", "sha-ni", "avx512-x16"})
        if (const sha256_engine* x = sha256_engine_named(name))
            e.push_back(x);
    return e;
}

} // namespace

// Every pair of engines seals a batch as OpenSSL would seal each packet:
// CBC, then the MAC over the header, the ciphertext and the IV. Some
// packets carry nothing to encrypt, some no MAC.
TEST(seal_batch, equals_openssl_packet_by_packet)
{
    std::mt19937 rng(1400);
    for (auto* aes : aes_engines_here()) {
        for (auto* sha : sha_engines_here()) {
            SCOPED_TRACE(std::string(aes->name) + " + " + sha->name);
            fixture f(rng, 70);
            std::vector<bytes_t> want;
            for (size_t i = 0; i < f.ps.size(); ++i)
                want.push_back(f.expected(i));
            seal_batch(f.jobs.data(), f.jobs.size(), *aes, sha);
            for (size_t i = 0; i < f.ps.size(); ++i)
                ASSERT_EQ(f.ps[i].buf, want[i]) << "packet " << i;
        }
    }
}

// Opening checks every tag and decrypts only the packets whose tag holds:
// a forged one stays as it came, its neighbours open.
TEST(seal_batch, open_decrypts_only_what_the_mac_admits)
{
    std::mt19937 rng(7);
    fixture f(rng, 40);
    seal_batch(f.jobs.data(), f.jobs.size());
    std::vector<bool> forged(f.ps.size());
    for (size_t i = 0; i < f.ps.size(); ++i) {
        if (f.ps[i].mac && f.ps[i].blocks && i % 3 == 0) {
            f.ps[i].text()[0] ^= 1; // one bit of ciphertext
            forged[i] = true;
        }
    }
    std::vector<bytes_t> sealed;
    for (auto& p : f.ps)
        sealed.push_back(p.buf);
    bool ok[40];
    open_batch(f.jobs.data(), f.jobs.size(), ok);
    for (size_t i = 0; i < f.ps.size(); ++i) {
        packet& p = f.ps[i];
        EXPECT_EQ(ok[i], !forged[i]) << "packet " << i;
        if (forged[i])
            EXPECT_EQ(p.buf, sealed[i]) << "packet " << i;
        else
            EXPECT_EQ(bytes_t(p.text(), p.text() + p.plain.size()), p.plain) << "packet " << i;
    }
}
