/*
 * Drives alg_zlib in both directions, through round trips, refused inputs and an exchange with
 * Python's zlib. The length argument works both ways: the caller passes in the room available, and
 * a successful call replaces it with the number of bytes written. A failed call must leave it as
 * it was.
 */
#include "crypto/compress.h"

#include <gtest/gtest.h>

#include "crypto/random.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "test_bytes.h"

TEST(compress, zeros_fit_and_come_back)
{
    std::string zeros(8191, '\0'), packed(8191, '\x55');
    uint32_t len = 8191;
    ASSERT_TRUE(alg_zlib.compress(zeros.data(), 8191, packed.data(), &len));
    EXPECT_LT(len, 100u);
    packed.resize(len);

    // The filler differs from the expected zeros, so a byte that decompress failed to write would
    // show.
    std::string back(8191, '\x55');
    uint32_t back_len = 8191;
    ASSERT_TRUE(alg_zlib.decompress(packed.data(), len, back.data(), &back_len));
    EXPECT_EQ(back_len, 8191u);
    EXPECT_EQ(back, zeros);
}

TEST(compress, failures_leave_the_length)
{
    std::string noise;
    // Random bytes do not shrink, and the zlib header and checksum add to them, so the result
    // cannot fit in 8191 bytes.
    random_string(noise, 8191);
    std::string out(8191, '\0');
    uint32_t len = 8191;
    EXPECT_FALSE(alg_zlib.compress(noise.data(), 8191, out.data(), &len));
    EXPECT_EQ(len, 8191u);

    std::string text = pattern(100, 1) + std::string(2000, 'a');
    std::string packed(4000, '\0');
    uint32_t plen = 4000;
    ASSERT_TRUE(alg_zlib.compress(text.data(), uint32_t(text.size()), packed.data(), &plen));
    packed.resize(plen);

    struct {
        const char* what;
        // A zlib stream ends in a four-byte checksum. Flipping a bit of its last byte leaves the
        // compressed data intact, while dropping five bytes also cuts into that data. The last row
        // is valid but offers 2099 bytes of room for 2100 bytes of text.
        std::string in;
        uint32_t room;
    } rows[] = {
        {"damaged checksum", packed.substr(0, plen - 1) + char(packed[plen - 1] ^ 1), 4000},
        {"truncated", packed.substr(0, plen - 5), 4000},
        {"not zlib", "plain text", 4000},
        {"empty", "", 4000},
        {"output too small", packed, uint32_t(text.size() - 1)},
    };
    for (auto& r : rows) {
        std::string buf(r.room, '\0');
        uint32_t n = r.room;
        EXPECT_FALSE(alg_zlib.decompress(r.in.data(), uint32_t(r.in.size()), buf.data(), &n)) << r.what;
        EXPECT_EQ(n, r.room) << r.what;
    }
}

// Python's zlib reads what we write, we read what it writes, and at level 9
// both produce the same bytes.
TEST(compress, interoperates_with_python_zlib)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "tunnel payload " + std::to_string(i * 7) + " ";
    std::string packed(text.size(), '\0');
    uint32_t len = uint32_t(packed.size());
    ASSERT_TRUE(alg_zlib.compress(text.data(), uint32_t(text.size()), packed.data(), &len));
    packed.resize(len);

    std::string out;
    ASSERT_TRUE(run_tool({"python3", "-c",
                          "import sys, zlib\n"
                          "data, packed = [bytes.fromhex(x) for x in sys.stdin.read().split()]\n"
                          "assert zlib.decompress(packed) == data\n"
                          "print(zlib.compress(data, 9).hex(), zlib.compress(data, 1).hex())\n"},
                         lower_hex(text) + " " + lower_hex(packed), out));
    auto space = out.find(' ');
    ASSERT_NE(space, std::string::npos);
    // The format allows many encodings of the same data, so this equality also depends on both
    // sides' zlib libraries making the same choices.
    EXPECT_EQ(out.substr(0, space), lower_hex(packed));

    // The output is two hex strings split by a space and ended by a newline; subtracting 2 leaves
    // out the space and the newline.
    std::string theirs = hex_bytes(out.substr(space + 1, out.size() - space - 2));
    std::string back(text.size(), '\0');
    uint32_t back_len = uint32_t(back.size());
    ASSERT_TRUE(alg_zlib.decompress(theirs.data(), uint32_t(theirs.size()), back.data(), &back_len));
    EXPECT_EQ(back, text);
}
