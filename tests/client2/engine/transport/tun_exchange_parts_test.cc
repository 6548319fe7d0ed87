// The pieces of the tunnel key exchange that need no tunnel: frame codecs,
// key derivation, proof inputs, option negotiation and the reply cache.

#include "client2/engine/transport/tun_exchange_cache.h"
#include "client2/engine/transport/tun_exchange_keys.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "crypto/digest_openssl.h"
#include "support/child_process.h"
#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

// Checks the exchange's helper functions against literal bytes, published vectors or a separate
// Python computation, so a reader and writer that share the same mistake do not pass on a round
// trip alone. Inputs are written as hex: number turns them into big integers, ke_frame wraps them
// into a whole frame, and read_ke turns the parser's exception into a bool that a test can assert
// on. The tests share no state and can run in any order. One of them starts python3, so that must
// be on the path.
bignum number(const char* hex)
{
    bytes b = hex_bytes(hex);
    bignum v;
    bn_from_bytes(v, b.data(), b.size());
    return v;
}

bytes ke_frame(uint32_t version, const bytes& nonce, const char* pub_hex)
{
    bytes f;
    // A nonzero first SPI with a zero second one makes the frame an offer.
    xhg_write_header(f, MSG_tun_ke, 0x1234, 0);
    xhg_ke_body b;
    b.version = version;
    b.nonce = nonce;
    b.pub = number(pub_hex);
    xhg_write_ke(f, b);
    return f;
}

// Parses the body after the header; false on a malformed body.
bool read_ke(const bytes& frame, xhg_ke_body& b)
{
    // The frame must hold at least a whole header, or the unsigned subtraction wraps. The shortest
    // frame passed in is exactly 5 bytes, which leaves an empty body.
    parser p(frame.data() + xhg_header_size, frame.size() - xhg_header_size);
    try {
        xhg_read_ke(p, b);
        return true;
    } catch (const parser::err&) {
        return false;
    }
}

} // namespace

TEST(tun_exchange_wire, header_kinds)
{
    // The kind follows from which of the two SPIs are zero, and the rows cover all four
    // combinations.
    struct row {
        uint16_t x, y;
        xhg_kind kind;
    } rows[] = {
        {7, 0, xhg_kind::offer},
        {7, 9, xhg_kind::accept},
        {0, 9, xhg_kind::reject},
        {0, 0, xhg_kind::none},
    };
    for (const row& r : rows) {
        bytes f;
        xhg_write_header(f, MSG_tun_ae, r.x, r.y);
        xhg_header h;
        ASSERT_TRUE(xhg_read_header(f.data(), f.size(), h));
        EXPECT_EQ(h.type, MSG_tun_ae);
        EXPECT_EQ(h.spi_x, r.x);
        EXPECT_EQ(h.spi_y, r.y);
        EXPECT_EQ(h.kind(), r.kind) << r.x << " " << r.y;
    }
    // Pins the wire form: the type byte, then both SPIs with the high byte first, 5 bytes in all.
    EXPECT_EQ(hex_bytes("c2 12 34 00 00"), [] {
        bytes f;
        xhg_write_header(f, MSG_tun_ae, 0x1234, 0);
        return f;
    }());
    xhg_header h;
    // Four bytes are one short of a header, so the read has to fail.
    EXPECT_FALSE(xhg_read_header("\xc1\x00\x01\x00", 4, h));
}

TEST(tun_exchange_wire, ke_body_round_trip_and_malformed_bodies)
{
    bytes nonce(64, '\x5a');
    bytes f = ke_frame(2, nonce, "01 02 03");
    // u32 version, len 64, the nonce, len 3, the value.
    EXPECT_EQ(f.substr(5, 5), hex_bytes("00 00 00 02 40"));
    // The offset skips the 5 header bytes, the 4 of version plus 1 of nonce length, and the 64 of
    // the nonce.
    EXPECT_EQ(f.substr(5 + 5 + 64), hex_bytes("03 01 02 03"));
    xhg_ke_body b;
    ASSERT_TRUE(read_ke(f, b));
    EXPECT_EQ(b.version, 2u);
    EXPECT_EQ(b.nonce, nonce);
    EXPECT_TRUE(b.pub == number("01 02 03"));

    // Each frame breaks one rule. The cut one has the same 78 bytes as f before it loses two, so
    // its length byte still says 3 while one byte follows. In the nonce row the length says 64 but
    // only 10 bytes are left.
    struct row {
        const char* what;
        bytes frame;
    } bad[] = {
        {"version 0", ke_frame(0, nonce, "05")},
        {"version 3", ke_frame(3, nonce, "05")},
        {"trailing byte", ke_frame(1, nonce, "05") + "x"},
        {"public value cut", ke_frame(2, nonce, "05 06 07").substr(0, f.size() - 2)},
        {"nonce runs past the end", f.substr(0, 5 + 5 + 10)},
        {"no body", f.substr(0, 5)},
    };
    for (const row& r : bad) {
        xhg_ke_body out;
        // 9 is not an accepted version, so finding it unchanged shows that the reader did not
        // assign the field before it threw.
        out.version = 9;
        EXPECT_FALSE(read_ke(r.frame, out)) << r.what;
        EXPECT_EQ(out.version, 9u) << r.what << ": a refused body leaves nothing behind";
    }
}

TEST(tun_exchange_wire, ae_bodies_of_both_methods)
{
    xhg_ae_body rsa;
    rsa.auth_type = XHG_auth_rsa;
    rsa.key.n = number("c1 02 03");
    rsa.key.e = number("01 00 01");
    rsa.proof = "sig";
    bytes w;
    xhg_write_ae(w, rsa);
    // In order: the method, the key record's zero prefix, then modulus, exponent and proof, each
    // behind its own length byte.
    EXPECT_EQ(w, hex_bytes("01  00 03 c1 02 03 03 01 00 01  03") + "sig");

    // The type is read first because it decides how the rest is laid out: only the RSA body
    // carries a key before the proof.
    auto read = [](const bytes& body, xhg_ae_body& out) {
        parser p(body);
        try {
            uint8_t t = xhg_read_ae_type(p);
            xhg_read_ae_rest(p, t, out);
            return true;
        } catch (const parser::err&) {
            return false;
        }
    };
    xhg_ae_body back;
    ASSERT_TRUE(read(w, back));
    EXPECT_TRUE(back.key.n == rsa.key.n);
    EXPECT_EQ(back.proof, "sig");

    xhg_ae_body pass;
    pass.auth_type = XHG_auth_pass;
    pass.proof = bytes(32, 'm');
    bytes wp;
    xhg_write_ae(wp, pass);
    // Method 2, then the proof length 0x20, which is 32; no key record comes between them.
    EXPECT_EQ(wp.substr(0, 2), hex_bytes("02 20"));
    ASSERT_TRUE(read(wp, back));
    EXPECT_EQ(back.proof, pass.proof);

    bytes nonzero_prefix = w;
    nonzero_prefix[1] = 1;
    // In order: a wrong key prefix, a byte too many, a proof one byte short of its length, a byte
    // too many after a password proof, and a type with nothing behind it.
    for (const bytes& b : {nonzero_prefix, w + "!", w.substr(0, w.size() - 1), wp + "!", bytes("\x01", 1)})
        EXPECT_FALSE(read(b, back)) << to_hex(b);
}

TEST(tun_exchange_keys, expand_follows_the_published_vectors)
{
    // RFC 5869, the expand step of test cases 1 (SHA-256) and 4 (SHA-1).
    struct row {
        const digest_alg& h;
        const char* prk;
        const char* okm;
    } rows[] = {
        {alg_sha256, "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {alg_sha1, "9b6c18c432a7bf8f0e71c8eb88f4b30baa2ba243",
         "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
    };
    for (const row& r : rows) {
        // Starting with text in the buffer shows that expansion appends and does not overwrite.
        bytes out = "pre";
        xhg_expand(hex_bytes(r.prk), hex_bytes("f0f1f2f3f4f5f6f7f8f9"), 42, r.h, out);
        // The length is rounded up to whole digests: 42 bytes take 2 blocks of SHA-256, giving 64,
        // or 3 of SHA-1, giving 60, plus the 3 already there.
        EXPECT_EQ(out.size(), 3 + ((42 + r.h.hlen - 1) / r.h.hlen) * r.h.hlen) << "whole blocks, appended";
        EXPECT_EQ(lower_hex(out.substr(3, 42)), r.okm);
    }
}

TEST(tun_exchange_keys, derivation_matches_an_independent_computation)
{
    // A shared secret whose value starts with a zero byte comes from the
    // group without it; the derivation takes Z as it is given.
    const bytes ni(64, '\x11'), nr(95, '\x22'), z = hex_bytes("7f 00 01 02 03");
    for (uint32_t version : {1u, 2u}) {
        // The SPIs differ in every byte, so swapping them or their byte order would change the
        // keys.
        bytes k = xhg_derive(version, ni, nr, z, 0xa1b2, 0x0c0d);
        ASSERT_EQ(k.size(), version == 1 ? 104u : 128u);
        // The script keys an HMAC over Z with both nonces, then expands with the nonces and SPIs
        // as context. It makes at least 128 bytes for either version.
        std::string script =
            "import hmac,hashlib,sys\n"
            "h=hashlib.sha1 if " + std::to_string(version) + "==1 else hashlib.sha256\n"
            "n=bytes([0x11]*64+[0x22]*95); z=bytes.fromhex('7f00010203')\n"
            "s=hmac.new(n,z,h).digest(); l=n+bytes.fromhex('a1b20c0d')\n"
            "t=b''; k=b''; i=1\n"
            "while len(k)<128:\n"
            "  t=hmac.new(s,t+l+bytes([i]),h).digest(); k+=t; i+=1\n"
            "print(k.hex())\n";
        std::string out;
        ASSERT_TRUE(run_tool({"python3", "-c", script}, "", out));
        // Only the leading hex digits are compared, 208 for version 1. Expansion does not mix in
        // the wanted length, so a longer run has the same start.
        EXPECT_EQ(lower_hex(k), out.substr(0, 2 * k.size())) << "version " << version;
    }
}

TEST(tun_exchange_keys, each_side_s_own_proof_is_the_other_s_peer_proof)
{
    // Nonces and public values differ in length as well as content, so a mix-up of the sides shows
    // in the result.
    bytes na(70, 'a'), nb(80, 'b');
    bignum pa = number("0a 0b"), pb = number("0c 0d 0e");
    bytes own_a = xhg_proof(2, 0x1111, 0x2222, na, nb, pa, pb);
    bytes peer_b = xhg_proof(2, 0x1111, 0x2222, na, nb, pa, pb);
    // Side b puts its own SPI, nonce and public value first; to check a's proof it puts a's first,
    // as in peer_b.
    bytes own_b = xhg_proof(2, 0x2222, 0x1111, nb, na, pb, pa);
    EXPECT_EQ(own_a, peer_b);
    EXPECT_NE(own_a, own_b);
    EXPECT_EQ(own_a.size(), 32u);
    EXPECT_EQ(xhg_proof(1, 0x1111, 0x2222, na, nb, pa, pb).size(), 20u);

    bytes t = xhg_auth_input(0x1111, 0, "alice", "bob", 1, own_a);
    // 4 bytes of SPIs, each id behind its length, the method, and the proof length: 4 + 6 + 4 + 2
    // = 16.
    EXPECT_EQ(t.substr(0, 16), hex_bytes("11 11 00 00 05") + "alice" + hex_bytes("03") + "bob" + hex_bytes("01 20"));
    EXPECT_EQ(t.substr(16), own_a);
}

TEST(tun_exchange_keys, option_negotiation_per_field)
{
    struct row {
        // Own options, the peer's, the current ones, then the expected result and mismatch bits.
        // Encryption is the low two bits and compression the next two: 1 is on, 2 off, 3 either.
        // For 13 against 10, encryption is 1 against 2, which share no bit, so the current 1 stays
        // and is flagged; compression is 3 against 2, which gives 2. Together that is 9.
        uint32_t e, p, c, result, bits;
    } rows[] = {
        // Encryption on, compression either, against a peer that wants
        // both off: encryption keeps the current setting, compression off.
        {13, 10, 9, 9, XHG_st_enc},
        {13, 10, 10, 10, XHG_st_enc},
        {15, 15, 6, 6, 0},   // both either: the current association's
        {15, 5, 10, 5, 0},   // either takes the peer's
        {5, 15, 10, 5, 0},   // the peer's either takes ours
        {9, 9, 6, 9, 0},     // agreement
        {9, 6, 10, 10, XHG_st_enc | XHG_st_zip},
        {13, 13, 9, 9, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(xhg_negotiate(r.e, r.p, r.c), r.result) << r.e << " " << r.p << " " << r.c;
        EXPECT_EQ(xhg_mismatch_bits(r.e, r.p), r.bits) << r.e << " " << r.p;
    }
}

TEST(tun_exchange_keys, peer_keys_need_a_real_modulus_and_exponent)
{
    auto key = [](int bits, const char* e) {
        rsa_pubkey k;
        // Filling with 0xff sets the top bit, so the modulus has exactly the asked number of bits;
        // 1016 gives 127 bytes.
        bytes n(size_t(bits / 8), '\xff');
        bn_from_bytes(k.n, n.data(), n.size());
        k.e = number(e);
        return k;
    };
    EXPECT_TRUE(xhg_rsa_key_acceptable(key(1024, "01 00 01")));
    EXPECT_TRUE(xhg_rsa_key_acceptable(key(2048, "03")));
    EXPECT_FALSE(xhg_rsa_key_acceptable(key(1016, "01 00 01")));
    // Raising to the power 1 changes nothing, so such a key could not show who signed.
    EXPECT_FALSE(xhg_rsa_key_acceptable(key(2048, "01")));
    // An RSA exponent must be odd, since it has to share no factor with the even order that the
    // primes give.
    EXPECT_FALSE(xhg_rsa_key_acceptable(key(2048, "02")));
    EXPECT_FALSE(xhg_rsa_key_acceptable(key(2048, "")));
}

TEST(tun_exchange_cache, keeps_the_last_entries_and_replaces_equal_digests)
{
    xhg_reply_cache c;
    for (int i = 0; i < 40; ++i)
        c.put("d" + std::to_string(i), "r" + std::to_string(i));
    EXPECT_EQ(c.size(), xhg_reply_cache::capacity);
    // Of the 40 entries d0 to d7 have been pushed out, which leaves 32, with d8 as the oldest.
    EXPECT_EQ(c.find("d7"), nullptr);
    ASSERT_NE(c.find("d8"), nullptr);
    EXPECT_EQ(*c.find("d39"), "r39");

    // Replacing moves the entry to the newest place.
    c.put("d8", "again");
    // One more entry pushes out the oldest, now d9. Had d8 kept its old place, it would have gone
    // instead.
    c.put("new", "x");
    EXPECT_EQ(*c.find("d8"), "again");
    EXPECT_EQ(c.find("d9"), nullptr);
    c.clear();
    EXPECT_EQ(c.find("new"), nullptr);
}
