#include "clisrv/pkt_protect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clisrv/msg_crypto_v4.h"
#include "support/child_process.h"
#include "support/hex.h"

namespace {

// Runs the openssl command line over `input` and returns what it wrote, or
// a text that says it failed (its own complaint is in the test's output).
std::string openssl(std::vector<std::string> args, const std::string& input)
{
    args.insert(args.begin(), "openssl");
    std::string out;
    if (!run_tool(args, input, out))
        return "openssl failed";
    return out;
}

// Key material whose MAC half is printable, so `openssl dgst -hmac` can take
// it as its key text.
bytes key_material()
{
    bytes km;
    for (int i = 0; i < 32; i++)
        km.push_back(static_cast<char>(0x80 + i * 3));
    for (int i = 0; i < 32; i++)
        km.push_back(static_cast<char>('A' + i % 26));
    return km;
}

} // namespace

// The control connection's packet, read back by OpenSSL's own AES and HMAC,
// and a packet built by OpenSSL accepted by ours.
TEST(pkt_protect, format_matches_openssl_both_ways)
{
    const bytes km = key_material();
    const std::string enc_key = lower_hex(km.substr(0, 32));
    const std::string mac_key = km.substr(32);
    msg_crypto_v4 ours;
    ASSERT_TRUE(ours.set_keys(km, false));

    const bytes message = "\x07type byte and a message of some length";
    bytes pkt = bytes(8, 0) + message;
    ASSERT_TRUE(ours.protect(pkt, false));
    size_t n = pkt.size();
    ASSERT_EQ((n - 8 - 16 - 32) % 16, 0u);
    EXPECT_EQ(pkt_get_u32(pkt.data()), n - 4);
    EXPECT_EQ(pkt_get_u32(pkt.data() + 4), 0u);

    std::string mac = openssl({"dgst", "-sha256", "-binary", "-hmac", mac_key}, pkt.substr(0, n - 32));
    EXPECT_EQ(lower_hex(mac), lower_hex(pkt.substr(n - 32)));
    std::string iv = pkt.substr(n - 48, 16);
    std::string padded = openssl({"enc", "-d", "-aes-256-cbc", "-nopad", "-K", enc_key, "-iv", lower_hex(iv)},
                                 pkt.substr(8, n - 48 - 8));
    size_t pad = 16 - message.size() % 16;
    EXPECT_EQ(lower_hex(padded), lower_hex(message + bytes(pad - 1, 0) + static_cast<char>(pad)));

    // The other way: OpenSSL encrypts and authenticates, ours reads.
    bytes body = "\x09" + bytes(31, 'z');  // two blocks, so a whole pad block
    bytes iv2(16, 'V');
    bytes ct = openssl({"enc", "-aes-256-cbc", "-nopad", "-K", enc_key, "-iv", lower_hex(iv2)},
                       body + bytes(15, 0) + '\x10');
    ASSERT_EQ(ct.size(), 48u);
    bytes theirs(8, 0);
    pkt_put_u32(theirs.data(), static_cast<uint32_t>(8 + 48 + 16 + 32 - 4));
    pkt_put_u32(theirs.data() + 4, 5);
    theirs += ct + iv2;
    theirs += openssl({"dgst", "-sha256", "-binary", "-hmac", mac_key}, theirs);
    ASSERT_EQ(theirs.size(), 8u + 48 + 16 + 32);
    msg_crypto_v4 reader;
    ASSERT_TRUE(reader.set_keys(km, false));
    ASSERT_TRUE(reader.unprotect(theirs));
    EXPECT_EQ(theirs.substr(8), body);
    EXPECT_EQ(reader.rseq, 5u);
}

// A record reserved with pkt_protect_room is protected where it lies, so a
// password in it is never left behind in a block given up; one without the
// room moves, and either way the packet reads back. Every padding length,
// with a cipher and MAC-only.
TEST(pkt_protect, a_record_with_room_stays_in_its_block)
{
    const bytes km = key_material();
    for (bool mac_only : {false, true}) {
        msg_crypto_v4 ours, reader;
        ASSERT_TRUE(ours.set_keys(km, mac_only));
        ASSERT_TRUE(reader.set_keys(km, mac_only));
        for (size_t len = 1; len <= 33; len++) {
            const bytes message(len, 'p');
            bytes roomy;
            roomy.reserve(8 + len + pkt_protect_room);
            roomy.append(8, '\0');
            roomy.append(message);
            const char* block = roomy.data();
            ASSERT_TRUE(ours.protect(roomy, false));
            EXPECT_EQ(roomy.data(), block) << len << (mac_only ? " MAC-only" : "");
            ASSERT_TRUE(reader.unprotect(roomy));
            EXPECT_EQ(roomy.substr(8), message);

            bytes tight = bytes(8, 0) + message;
            tight.shrink_to_fit();
            ASSERT_TRUE(ours.protect(tight, false));
            ASSERT_TRUE(reader.unprotect(tight)) << len << (mac_only ? " MAC-only" : "");
            EXPECT_EQ(tight.substr(8), message);
        }
    }
}
