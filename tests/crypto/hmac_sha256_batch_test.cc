#include "crypto/hmac_sha256_batch.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "support/hex.h"

namespace {

using bytes_t = std::vector<uint8_t>;

std::vector<const sha256_engine*> engines_here()
{
    std::vector<const sha256_engine*> e;
    for (const char* name : {"openssl", "sha-ni", "avx512-x16"})
        if (const sha256_engine* x = sha256_engine_named(name))
            e.push_back(x);
    return e;
}

bytes_t random_bytes_of(std::mt19937& rng, size_t n)
{
    bytes_t b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

bytes_t openssl_hmac(const bytes_t& key, const bytes_t& msg)
{
    bytes_t out(32);
    unsigned len = 0;
    // OpenSSL refuses a null key, even an empty one.
    static const uint8_t none = 0;
    HMAC(EVP_sha256(), key.empty() ? &none : key.data(), int(key.size()), msg.empty() ? &none : msg.data(), msg.size(),
         out.data(), &len);
    EXPECT_EQ(len, 32u);
    return out;
}

} // namespace

TEST(hmac_sha256_batch, engines_forced_by_name)
{
    EXPECT_EQ(sha256_engine_named("openssl"), &sha256_engine_openssl());
    EXPECT_EQ(sha256_engine_named("sha-ni"), sha256_engine_shani());
    EXPECT_EQ(sha256_engine_named("avx512-x16"), sha256_engine_avx512());
    EXPECT_EQ(sha256_engine_named("md4"), nullptr);
    const sha256_engine* one = sha256_engine_shani() ? sha256_engine_shani() : &sha256_engine_openssl();
    EXPECT_EQ(&sha256_engine_best(), one);
    // The sixteen-lane engine only for batches that fill it.
    EXPECT_EQ(&sha256_engine_for_batch(1), one);
    EXPECT_EQ(&sha256_engine_for_batch(64), sha256_engine_avx512() ? sha256_engine_avx512() : one);
}

TEST(hmac_sha256_batch, rfc4231)
{
    struct {
        std::string key, msg;
        const char* hex; // case 5 is published cut to 128 bits
    } rows[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {hex_bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (auto* e : engines_here()) {
        int n = 0;
        for (auto& r : rows) {
            ++n;
            hmac_sha256_key key(r.key.data(), r.key.size());
            const size_t len = strlen(r.hex) / 2;
            std::string tag(len, '\0');
            hmac_sha256(key, r.msg.data(), r.msg.size(), reinterpret_cast<uint8_t*>(tag.data()), len, *e);
            EXPECT_EQ(lower_hex(tag), r.hex) << e->name << ", case " << n;
            std::string batched(len, '\0');
            hmac_sha256_job job{&key, reinterpret_cast<const uint8_t*>(r.msg.data()), r.msg.size(),
                                reinterpret_cast<uint8_t*>(batched.data()), len};
            hmac_sha256_batch(&job, 1, *e);
            EXPECT_EQ(batched, tag) << e->name << ", case " << n;
        }
    }
}

// Keys around the block length and messages of every tail length against
// OpenSSL: the padding takes one block or two depending on whether the
// last 0..63 bytes leave room for the length.
TEST(hmac_sha256_batch, matches_openssl_on_random_keys_and_lengths)
{
    std::mt19937 rng(4231);
    for (auto* e : engines_here()) {
        for (size_t len = 0; len <= 200; ++len) {
            const size_t key_len = std::vector<size_t>{0, 1, 32, 63, 64, 65, 131}[len % 7];
            bytes_t key = random_bytes_of(rng, key_len), msg = random_bytes_of(rng, len);
            hmac_sha256_key k(key.data(), key.size());
            bytes_t tag(32);
            hmac_sha256(k, msg.data(), msg.size(), tag.data(), 32, *e);
            ASSERT_EQ(tag, openssl_hmac(key, msg)) << e->name << ", key " << key_len << ", length " << len;
        }
    }
}

// A batch gives each message what it gets alone: more messages than lanes,
// lengths from empty to several blocks (some exact multiples of the
// block), keys shared and not, tags cut to different lengths.
TEST(hmac_sha256_batch, equals_one_message_at_a_time)
{
    std::mt19937 rng(64);
    std::vector<hmac_sha256_key> keys(5);
    std::vector<bytes_t> raw_keys;
    for (auto& k : keys) {
        raw_keys.push_back(random_bytes_of(rng, 32));
        k.set(raw_keys.back().data(), 32);
    }
    struct shape {
        const char* name;
        std::vector<size_t> lens;
    };
    std::vector<size_t> mixed;
    for (int i = 0; i < 70; ++i)
        mixed.push_back(i % 9 == 0 ? 64 * (rng() % 4) : rng() % 2000);
    const shape shapes[] = {
        {"empty batch", {}},
        {"one packet", {1430}},
        {"64 tunnel packets", std::vector<size_t>(64, 1430)},
        {"mixed lengths", mixed},
        {"short ones", {0, 1, 55, 56, 63, 64, 65, 119, 120}},
    };
    const size_t tag_lens[] = {32, 12, 1, 31};
    for (auto* e : engines_here()) {
        for (const shape& s : shapes) {
            SCOPED_TRACE(std::string(e->name) + ", " + s.name);
            std::vector<bytes_t> msgs, tags;
            std::vector<hmac_sha256_job> jobs;
            for (size_t i = 0; i < s.lens.size(); ++i) {
                msgs.push_back(random_bytes_of(rng, s.lens[i]));
                tags.emplace_back(40, 0xA5);
            }
            for (size_t i = 0; i < s.lens.size(); ++i)
                jobs.push_back({&keys[i % keys.size()], msgs[i].data(), msgs[i].size(), tags[i].data(),
                                tag_lens[i % 4]});
            hmac_sha256_batch(jobs.data(), jobs.size(), *e);
            for (size_t i = 0; i < jobs.size(); ++i) {
                bytes_t want = openssl_hmac(raw_keys[i % keys.size()], msgs[i]);
                want.resize(tag_lens[i % 4]);
                want.resize(40, 0xA5); // nothing written past the tag
                ASSERT_EQ(tags[i], want) << "message " << i << ", length " << msgs[i].size();
            }
        }
    }
}
