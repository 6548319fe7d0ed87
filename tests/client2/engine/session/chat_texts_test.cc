// The chat packets between engines and the receiving engine's account of
// texts on their way in: what a peer that lies about lengths and ids, or
// sends codes this engine does not know, gets.

#include "client2/engine/session/chat_texts.h"

#include "client2/shared/ipc_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bytes packet(uint8_t code, const std::vector<uint32_t>& words, const std::string& text)
{
    bytes b;
    msg_put_u8(b, code);
    for (uint32_t w : words)
        msg_put_u32(b, w);
    return b + text;
}

TEST(chat_texts, pieces_read_by_their_code_and_short_ones_throw)
{
    const struct {
        bytes in;
        bool known;
        bool throws;
        uint32_t id, total;
        std::string text;
    } rows[] = {
        {packet(chat_message, {}, "old"), true, false, 0, 0, "old"},
        {packet(chat_text_first, {7, 3}, "abc"), true, false, 7, 3, "abc"},
        {packet(chat_text_first, {7, 0}, ""), true, false, 7, 0, ""},
        {packet(chat_text_more, {7}, "d"), true, false, 7, 0, "d"},
        {packet(chat_kept, {7}, ""), true, false, 7, 0, ""},
        {packet(chat_refused, {9}, ""), true, false, 9, 0, ""},
        {packet(chat_typing, {}, ""), true, false, 0, 0, ""},
        {packet(9, {7}, "x"), false, false, 0, 0, ""},
        {packet(0, {}, ""), false, false, 0, 0, ""},
        {packet(chat_text_first, {7}, "ab"), true, true, 0, 0, ""}, // the length cut short
        {packet(chat_text_more, {}, "ab"), true, true, 0, 0, ""},
        {packet(chat_kept, {}, "ab"), true, true, 0, 0, ""},
        {packet(chat_kept, {7}, "x"), true, true, 0, 0, ""}, // bytes behind an answer
    };
    for (const auto& r : rows) {
        parser p(r.in);
        const uint8_t code = msg_get_u8(p);
        SCOPED_TRACE(int(code));
        chat_piece c;
        if (r.throws) {
            EXPECT_THROW(chat_piece_read(p, code, c), parser::err);
            continue;
        }
        ASSERT_EQ(chat_piece_read(p, code, c), r.known);
        if (!r.known)
            continue;
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.total, r.total);
        EXPECT_EQ(c.text, r.text);
    }
}

// A text is taken or refused whole at its first piece, kept once its last
// byte came; a peer's bytes never pass what it announced.
TEST(chat_texts, a_text_is_reserved_at_its_first_piece_and_answered_at_its_last)
{
    chat_intake in;
    const size_t bound = 10000;
    auto v = in.on_first("p", 1, 3000, 1024, 0, bound, 0);
    EXPECT_EQ(v.take, 1024u);
    EXPECT_FALSE(v.kept || v.refused || v.why);
    EXPECT_EQ(in.reserved(), 3000u - 1024);
    // Held 5000 and 1976 promised: 3000 more would pass 10000.
    v = in.on_first("q", 1, 3100, 1024, 5000, bound, 0);
    EXPECT_TRUE(v.refused);
    EXPECT_EQ(v.take, 0u);
    EXPECT_FALSE(v.why) << "a refusal for room is no fault of the peer's";
    // Its further pieces are dropped in silence.
    v = in.on_more("q", 1, 1024, 0);
    EXPECT_EQ(v.take, 0u);
    EXPECT_FALSE(v.kept || v.refused || v.why);
    // One that fits the room left goes.
    EXPECT_EQ(in.on_first("q", 2, 3000, 1024, 5000, bound, 0).take, 1024u);

    EXPECT_EQ(in.on_more("p", 1, 1024, 0).take, 1024u);
    // The last piece is longer than announced: cut there, and the text is whole.
    v = in.on_more("p", 1, 1024, 0);
    EXPECT_EQ(v.take, 3000u - 2048);
    EXPECT_TRUE(v.kept);
    ASSERT_TRUE(v.why);
    EXPECT_EQ(in.in_flight("p"), 0u);
    // Nothing more comes in for it.
    v = in.on_more("p", 1, 10, 0);
    EXPECT_EQ(v.take, 0u);
    EXPECT_TRUE(v.why);
    // A text of one piece is kept at once.
    v = in.on_first("p", 2, 5, 5, 0, bound, 0);
    EXPECT_TRUE(v.kept);
    EXPECT_EQ(v.take, 5u);
}

// What a peer may announce, and what a peer that lies about ids gets.
TEST(chat_texts, lying_peers_are_refused_or_dropped_and_their_state_stays_bounded)
{
    const size_t bound = size_t(64) << 20;
    const struct {
        uint32_t total;
        size_t piece;
        bool refused;
    } rows[] = {
        {0, 0, true},
        {uint32_t(chat_text_max) + 1, 1024, true},
        {0xFFFFFFFF, 1024, true},
        {uint32_t(chat_text_max), 1024, false},
        {2000, chat_piece_max + 1, true},
    };
    for (const auto& r : rows) {
        chat_intake in;
        const auto v = in.on_first("p", 1, r.total, r.piece, 0, bound, 0);
        EXPECT_EQ(v.refused, r.refused) << r.total;
        EXPECT_EQ(in.in_flight(), r.refused ? 0u : 1u) << r.total;
    }

    chat_intake in;
    EXPECT_EQ(in.on_first("p", 1, 5000, 1024, 0, bound, 0).take, 1024u);
    // The same id again while it is on its way: dropped, the first keeps its account.
    auto v = in.on_first("p", 1, 900000, 10, 0, bound, 0);
    EXPECT_EQ(v.take, 0u);
    EXPECT_FALSE(v.refused);
    EXPECT_TRUE(v.why);
    EXPECT_EQ(in.reserved(), 5000u - 1024);
    // Another peer's id is its own.
    EXPECT_EQ(in.on_first("q", 1, 10, 10, 0, bound, 0).take, 10u);
    // A piece of an id never started: dropped and said.
    EXPECT_TRUE(in.on_more("p", 77, 10, 0).why);
    EXPECT_TRUE(in.on_more("nobody", 1, 10, 0).why);
    // A piece longer than a piece: dropped.
    EXPECT_EQ(in.on_more("p", 1, chat_piece_max + 1, 0).take, 0u);

    // A short piece before its text's end would make more lines than its
    // length reserved: the rest of the text is refused, its reservation
    // with it, and its further pieces are dropped in silence.
    {
        chat_intake cut;
        EXPECT_EQ(cut.on_first("p", 1, 3000, 1024, 0, bound, 0).take, 1024u);
        EXPECT_EQ(cut.reserved_pieces(), 2u);
        const auto w = cut.on_more("p", 1, 1, 0);
        EXPECT_TRUE(w.refused && w.why);
        EXPECT_EQ(w.take, 0u);
        EXPECT_EQ(cut.reserved(), 0u);
        EXPECT_EQ(cut.reserved_pieces(), 0u);
        EXPECT_FALSE(cut.on_more("p", 1, 1024, 0).why);
        EXPECT_TRUE(cut.on_first("p", 2, 3000, 10, 0, bound, 0).refused) << "a short first piece too";
        EXPECT_EQ(cut.in_flight(), 0u);
    }

    // Starting texts without end: at most in_flight_max on their way, the
    // oldest forgotten, its reservation with it.
    for (uint32_t id = 10; id < 100; id++)
        in.on_first("p", id, 100000, 1024, 0, bound, 0);
    EXPECT_EQ(in.in_flight("p"), chat_intake::in_flight_max);
    EXPECT_EQ(in.reserved(), chat_intake::in_flight_max * (100000 - 1024));
    // Idle texts are forgotten at the next first piece.
    in.on_first("r", 1, 10, 10, 0, bound, chat_intake::idle_ms + 1);
    EXPECT_EQ(in.in_flight(), 0u);
    EXPECT_EQ(in.reserved(), 0u);
}

} // namespace
