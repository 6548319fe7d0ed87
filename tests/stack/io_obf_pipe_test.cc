/*
 * Tests a pipe that mixes a byte stream with a keystream seeded from a four-byte header sent ahead
 * of the first write. The receiver gathers the first four bytes and either seeds its own keystream
 * or, for a small number, takes the peer as plain and passes both directions through unchanged.
 * The stream must not depend on how writes and reads are cut, so the same bytes are sent whole,
 * singly and in random pieces. What was sent is checked with a simple keystream written out here.
 */
#include "stack/io_obf_pipe.h"

#include <gtest/gtest.h>

#include <random>

#include "pipe_test_util.h"
#include "support/log_capture.h"

namespace {

// The unsigned view matters: a plain char above 127 could be negative and would spread its sign
// over the higher bytes.
uint32_t be32(const bytes& b, size_t at = 0)
{
    auto u = reinterpret_cast<const uint8_t*>(b.data() + at);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

// The direction a pipe sent, undone with the seed from its header by the
// slow obvious keystream.
bytes reveal(const bytes& wire)
{
    EXPECT_GE(wire.size(), 4u);
    uint32_t h = be32(wire);
    // A header has to be distinguishable from a plain peer's first word, which is a small frame
    // length such as 0000002C.
    EXPECT_GE(h, 65536u);
    uint64_t s = obf_seed(h, obf_default_params);
    bytes out = wire.substr(4);
    for (size_t i = 0; i < out.size(); i++) {
        // One step gives four keystream bytes, the high one first: i = 0 uses s >> 24, i = 3 uses
        // s unshifted, and i = 4 steps again.
        if (i % 4 == 0)
            s = s * obf_default_params.multiplier % obf_modulus;
        out[i] ^= static_cast<char>(s >> (8 * (3 - i % 4)));
    }
    return out;
}

// The standard fixes the sequence of mt19937 for a seed, so each run uses the same bytes and a
// failure can be repeated.
bytes sample(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n, 0);
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

struct obf : ::testing::Test {
    fake_pipe lower;
    recorder user;
    obf_pipe* top = nullptr;
    void SetUp() override
    {
        top = obf_pipe_create(&lower);
        top->open(&user);
    }
    void TearDown() override
    {
        if (top)
            top->close();
        EXPECT_EQ(lower.closes, 1);
        EXPECT_EQ(obf_pipe_gauge.current.load(), 0);
    }
};

} // namespace

TEST_F(obf, writes_in_any_pieces_give_the_same_stream)
{
    // 3001 is 4 * 750 + 1, so the stream ends inside a keystream word.
    const bytes msg = sample(3001, 1);
    std::mt19937 rng(2);
    for (int way = 0; way < 3; way++) {
        fake_pipe wire;
        recorder u;
        obf_pipe* p = obf_pipe_create(&wire);
        p->open(&u);
        size_t at = 0;
        while (at < msg.size()) {
            size_t piece = way == 0 ? msg.size() : way == 1 ? 1 : 1 + rng() % 100;
            piece = std::min(piece, msg.size() - at);
            bytes d = msg.substr(at, piece);
            int32_t took = p->write(d);
            // The first write carries the header, later ones keep their length.
            EXPECT_EQ(d.size(), piece + (at == 0 ? 4 : 0));
            // The count includes the header, so the first one-byte write returns 5 and the later
            // ones 1.
            EXPECT_EQ(took, static_cast<int32_t>(d.size()));
            at += piece;
        }
        EXPECT_EQ(wire.wire.size(), msg.size() + 4);
        EXPECT_EQ(reveal(wire.wire), msg) << "way " << way;
        p->close();
    }
}

TEST_F(obf, reads_in_any_pieces_give_the_same_bytes)
{
    // What a peer sends: its header and the keyed bytes.
    fake_pipe peer_wire;
    recorder pu;
    obf_pipe* peer = obf_pipe_create(&peer_wire);
    peer->open(&pu);
    const bytes msg = sample(2000, 3);
    bytes d = msg;
    peer->write(d);
    peer->close();
    const bytes wire = peer_wire.wire;

    std::mt19937 rng(4);
    for (int way = 0; way < 3; way++) {
        fake_pipe below;
        recorder u;
        obf_pipe* p = obf_pipe_create(&below);
        p->open(&u);
        size_t at = 0;
        while (at < wire.size()) {
            // Single bytes also spread the header over four arrivals, and the pipe has to gather
            // it before it can undo anything.
            size_t piece = way == 0 ? wire.size() : way == 1 ? 1 : 1 + rng() % 50;
            piece = std::min(piece, wire.size() - at);
            below.arrive(wire.substr(at, piece));
            at += piece;
        }
        EXPECT_EQ(u.data, msg) << "way " << way;
        EXPECT_FALSE(p->plain());
        p->close();
    }
    // The header alone gives an empty read.
    lower.arrive(wire.substr(0, 4));
    // The read is reported although no payload came with the header.
    ASSERT_EQ(user.msgs.size(), 1u);
    EXPECT_EQ(user.msgs[0], "");
}

TEST_F(obf, a_plain_peer_is_passed_through_both_ways)
{
    // 2C is 44, the number of bytes that follow, so the first word reads as the length of a plain
    // frame.
    const bytes frame = hex_bytes("0000002C") + bytes(44, 'f');
    struct row {
        const char* what;
        std::vector<size_t> cuts;  // arrival sizes; the last takes the rest
    } rows[] = {
        {"whole", {}},
        {"header split 2 + rest", {2}},
        {"header split 1 + 1 + 1 + rest", {1, 1, 1}},
        {"header alone", {4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_pipe below;
        recorder u;
        obf_pipe* p = obf_pipe_create(&below);
        p->open(&u);
        size_t at = 0;
        // With {1, 1, 1} the last arrival brings the fourth header byte and the body. The bytes
        // held back while the pipe decides belong to the plain frame and must still reach the
        // user.
        for (size_t c : r.cuts) {
            below.arrive(frame.substr(at, c));
            at += c;
        }
        below.arrive(frame.substr(at));
        EXPECT_TRUE(p->plain());
        EXPECT_EQ(u.data, frame);
        // The peer is known to be plain before this first write, so no header goes ahead of it: 12
        // bytes in, 12 on the wire.
        bytes answer = "plain answer";
        EXPECT_EQ(p->write(answer), 12);
        EXPECT_EQ(below.wire, "plain answer");
        p->close();
    }
}

// A write that the pipe below refuses or cuts leaves the caller its bytes
// in plain form and the stream where the peer expects it: writing the rest
// again gives exactly the stream of uncut writes.
TEST_F(obf, refused_and_cut_writes_leave_no_trace)
{
    // 37 is not a multiple of four, so the second message begins inside a keystream word. A
    // position that is wrong by one byte after a cut would spoil all of it.
    const bytes m1 = sample(37, 5), m2 = sample(53, 6);
    // How much the pipe below takes of the first and the second write's
    // first attempt.
    struct row {
        // The first write is 37 + 4 = 41 bytes. The budgets 2, 4 and 9 cut it inside the header,
        // right behind it and five bytes into the message; 41 lets it through whole.
        size_t first, second;
    } rows[] = {{0, 0}, {2, 0}, {4, 0}, {9, 0}, {41, 0}, {41, 3}, {41, 30}, {0, 53}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << " " << r.second);
        fake_pipe below;
        recorder u;
        obf_pipe* p = obf_pipe_create(&below);
        p->open(&u);
        for (int i = 0; i < 2; i++) {
            const bytes& m = i == 0 ? m1 : m2;
            size_t budget = i == 0 ? r.first : r.second;
            below.budget = budget;
            bytes d = m;
            size_t full = m.size() + (i == 0 ? 4 : 0);
            int32_t took = p->write(d);
            if (static_cast<size_t>(took) == full)
                continue;
            EXPECT_EQ(took, static_cast<int32_t>(budget));
            if (took == 0) {
                EXPECT_EQ(d, m) << "a refused write gives the caller its string back";
            } else {
                // Past the header (if any), the untaken rest is plain.
                size_t hdr = i == 0 ? 4 : 0;
                // With 2 taken the cut is in the header, so the comparison starts at 4 and covers
                // all of m. With 9 taken, d from 9 is compared with m from 5.
                size_t from = std::max<size_t>(took, hdr);
                EXPECT_EQ(d.substr(from), m.substr(from - hdr));
            }
            below.take_all();
            // A refused first write starts afresh: it gains a new header.
            bytes rest = d.substr(took);
            int32_t again = p->write(rest);
            // The size is read after the write on purpose: a retried first message has grown from
            // 37 to 41 by then.
            EXPECT_EQ(again, static_cast<int32_t>(rest.size()));
        }
        // The whole wire opens with the single header at its front, so no attempt left a second
        // header or used up keystream.
        EXPECT_EQ(reveal(below.wire), m1 + m2);
        p->close();
    }
}

TEST_F(obf, closing_inside_a_read_frees_the_pipe_after_it)
{
    user.then = [&](const std::string& e) {
        if (e == "read" && top) {
            top->close();
            top = nullptr;
        }
    };
    // A first word of 1 marks a plain peer, so the close happens in the very read that settles the
    // mode.
    lower.arrive(hex_bytes("00000001 41"));
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(user.events, (std::vector<std::string>{"read"}));
}

TEST_F(obf, events_from_below_pass_up_unchanged)
{
    lower.ready();
    // The error does not end this pipe's forwarding: the close behind it still goes up.
    lower.cb->on_io_error("recv", 104);
    lower.cb->on_io_close();
    EXPECT_EQ(user.events, (std::vector<std::string>{"ready", "error:recv:104", "close"}));
}

TEST(obf_pipe, unusable_constants_fall_back_to_the_defaults)
{
    log_capture logs;
    fake_pipe below, peer_below;
    recorder u, pu;
    obf_pipe* p = obf_pipe_create(&below, obf_params{1, 0});
    obf_pipe* peer = obf_pipe_create(&peer_below);
    // The text is compared whole, so the peer made with the default constants must log nothing.
    EXPECT_EQ(logs.text(), "obf: unusable constants, using the defaults\n");
    p->open(&u);
    peer->open(&pu);
    bytes d = "hello";
    p->write(d);
    // The peer has used the defaults from the start. It can read "hello" only if p really switched
    // to the same constants.
    peer_below.arrive(below.wire);
    EXPECT_EQ(pu.data, "hello");
    p->close();
    peer->close();
}
