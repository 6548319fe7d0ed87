#include "stack/ssl_cipher_state.h"

#include "stack/ssl_messages.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both ends of one direction, made from the same keys.
struct direction {
    std::unique_ptr<ssl_cipher_state> tx = make();
    std::unique_ptr<ssl_cipher_state> rx = make();

    static std::unique_ptr<ssl_cipher_state> make()
    {
        return ssl_cipher_state::create(std::string(20, '\x01'), std::string(32, '\x02'), std::string(16, '\x03'));
    }
};

bytes record(uint8_t type, const bytes& plain)
{
    bytes r(5, '\0');
    ssl_put_record_header(reinterpret_cast<uint8_t*>(r.data()), type, plain.size());
    return r + plain;
}

int open_record(ssl_cipher_state* st, bytes& r, bytes* plain = nullptr)
{
    size_t len = r.size() - 5;
    int alert = tls_decrypt(st, reinterpret_cast<uint8_t*>(r.data()), len);
    if (alert == 0 && plain)
        *plain = r.substr(5, len);
    return alert;
}

} // namespace

TEST(ssl_cipher_state, round_trip_and_sizes)
{
    direction d;
    ASSERT_TRUE(d.tx && d.rx);
    // Plaintext + MAC is padded to whole blocks with 1 to 16 bytes.
    struct row {
        size_t plain;
        size_t fragment;
    } rows[] = {{0, 32}, {1, 32}, {11, 32}, {12, 48}, {16, 48}, {100, 128}, {65484, 65520}, {65499, 65520}};
    for (const row& r : rows) {
        bytes plain(r.plain, 'p');
        bytes rec = record(SSL_ct_application_data, plain);
        ASSERT_TRUE(tls_encrypt(d.tx.get(), rec, 0));
        ASSERT_EQ(rec.size(), 5 + r.fragment) << r.plain;
        EXPECT_EQ(size_t(uint8_t(rec[3])) << 8 | uint8_t(rec[4]), r.fragment);
        EXPECT_EQ(rec.find(bytes(std::min<size_t>(r.plain, 16), 'p')), r.plain ? bytes::npos : 0u);
        bytes got;
        ASSERT_EQ(open_record(d.rx.get(), rec, &got), 0) << r.plain;
        EXPECT_EQ(got, plain);
        EXPECT_EQ(size_t(uint8_t(rec[3])) << 8 | uint8_t(rec[4]), r.plain);
    }
}

// The IV of each record is the last ciphertext block of the one before: the
// same plaintext twice encrypts differently, and a record opened out of turn
// fails.
TEST(ssl_cipher_state, records_chain_and_count)
{
    direction d;
    bytes a = record(SSL_ct_application_data, "same");
    bytes b = record(SSL_ct_application_data, "same");
    ASSERT_TRUE(tls_encrypt(d.tx.get(), a, 0));
    ASSERT_TRUE(tls_encrypt(d.tx.get(), b, 0));
    EXPECT_NE(a, b);
    EXPECT_EQ(std::memcmp(d.tx->iv, b.data() + b.size() - 16, 16), 0);
    bytes b_copy = b;
    EXPECT_EQ(open_record(d.rx.get(), b_copy), 20);

    direction e;
    bytes first = record(SSL_ct_application_data, "one");
    ASSERT_TRUE(tls_encrypt(e.tx.get(), first, 0));
    bytes replay = first;
    ASSERT_EQ(open_record(e.rx.get(), first), 0);
    EXPECT_EQ(e.rx->seq[7], 1);
    // Same bytes again: the IV has moved on and the sequence number differs.
    EXPECT_EQ(open_record(e.rx.get(), replay), 20);
}

TEST(ssl_cipher_state, faults_give_bad_record_mac)
{
    log_capture logs;
    auto fresh_record = [](direction& d, const bytes& plain) {
        bytes r = record(SSL_ct_application_data, plain);
        EXPECT_TRUE(tls_encrypt(d.tx.get(), r, 0));
        return r;
    };
    {
        direction d;
        bytes r = fresh_record(d, "hello");
        r[10] ^= 1;
        EXPECT_EQ(open_record(d.rx.get(), r), 20) << "flipped bit";
    }
    {
        direction d;
        bytes r = fresh_record(d, "hello");
        r.push_back('x'); // 33 bytes
        EXPECT_EQ(open_record(d.rx.get(), r), 20) << "not whole blocks";
        bytes seventeen = record(SSL_ct_application_data, bytes(17, 'z'));
        EXPECT_EQ(open_record(d.rx.get(), seventeen), 20) << "17 bytes";
    }
    {
        direction d;
        bytes empty = record(SSL_ct_application_data, "");
        EXPECT_EQ(open_record(d.rx.get(), empty), 20);
        EXPECT_TRUE(logs.contains("assert frag_len > 0"));
    }
    {
        // One block: after removing the padding less than a MAC remains.
        direction d;
        bytes block(16, '\0');
        block[15] = 3;
        bytes r = record(SSL_ct_application_data, block);
        d.tx->cipher->iv = d.tx->iv;
        d.tx->cipher->encrypt(r.data() + 5, r.data() + 5, 16);
        EXPECT_EQ(open_record(d.rx.get(), r), 20);
        EXPECT_TRUE(logs.contains("tls_decrypt length err: rec_len:12, mac_hlen:20\n"));
    }
    {
        // A correct MAC behind padding bytes that disagree with the length
        // byte: refused all the same.
        direction d;
        // 10 bytes + MAC + 2 bytes of padding of value 1 make two blocks.
        bytes r = record(SSL_ct_application_data, "abcdefghij");
        uint8_t mac[20];
        ASSERT_TRUE(d.tx->compute_mac(reinterpret_cast<const uint8_t*>(r.data()),
            reinterpret_cast<const uint8_t*>(r.data()) + 5, 10, mac));
        r.append(reinterpret_cast<const char*>(mac), 20);
        r.push_back('\x07'); // should be 1
        r.push_back('\x01');
        d.tx->cipher->iv = d.tx->iv;
        d.tx->cipher->encrypt(r.data() + 5, r.data() + 5, 32);
        r[3] = 0;
        r[4] = 32;
        EXPECT_EQ(open_record(d.rx.get(), r), 20) << "padding bytes disagree";
    }
}

TEST(ssl_cipher_state, without_state_records_stay_plain)
{
    bytes r = record(SSL_ct_handshake, "abc");
    r[3] = r[4] = 0;
    ASSERT_TRUE(tls_encrypt(nullptr, r, 0));
    EXPECT_EQ(r, bytes("\x16\x03\x01\x00\x03" "abc", 8));
    size_t len = 3;
    EXPECT_EQ(tls_decrypt(nullptr, reinterpret_cast<uint8_t*>(r.data()), len), 0);
    EXPECT_EQ(len, 3u);
}
