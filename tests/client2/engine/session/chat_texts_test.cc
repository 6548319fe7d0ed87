// The chat packets between engines and the receiving engine's account of
// texts on their way in: pieces that an announcement ties to their text,
// pieces of their own, and what a peer that lies about lengths, ids and
// chats, or sends codes this engine does not know, gets.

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

TEST(chat_texts, packets_read_by_their_code_and_short_ones_throw)
{
    const struct {
        bytes in;
        bool known;
        bool throws;
        uint32_t id, total;
        std::string text;
    } rows[] = {
        {packet(chat_message, {}, "piece"), true, false, 0, 0, "piece"},
        {packet(chat_text_coming, {7, 3000}, ""), true, false, 7, 3000, ""},
        {packet(chat_text_first, {7, 3}, "abc"), true, false, 7, 3, "abc"},
        {packet(chat_text_more, {7}, "d"), true, false, 7, 0, "d"},
        {packet(chat_kept, {7}, ""), true, false, 7, 0, ""},
        {packet(chat_refused, {9}, ""), true, false, 9, 0, ""},
        {packet(chat_typing, {}, ""), true, false, 0, 0, ""},
        {packet(chat_answers, {}, ""), true, false, 0, 0, ""},
        {packet(chat_answers, {1}, ""), true, false, 0, 0, ""}, // room for later forms
        {packet(9, {7}, "x"), false, false, 0, 0, ""},
        {packet(0, {}, ""), false, false, 0, 0, ""},
        {packet(chat_text_coming, {7}, "ab"), true, true, 0, 0, ""}, // the length cut short
        {packet(chat_text_coming, {7, 3}, "x"), true, true, 0, 0, ""}, // bytes behind an announcement
        {packet(chat_text_first, {7}, "ab"), true, true, 0, 0, ""},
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

int road_a, road_b;
const chat_intake::road tunnel = &road_a;
const chat_intake::road tunnel2 = &road_b;
const chat_intake::road servers = nullptr;

// A text is taken or refused whole at its announcement, its pieces tied to
// it on its own road, kept once its last byte came; pieces that no
// announcement ties are messages of their own.
TEST(chat_texts, pieces_follow_their_announcement_on_their_road)
{
    chat_intake in;
    const size_t bound = 10000;
    auto v = in.on_announce("p", tunnel, "", 1, 2500, 0, bound, 0);
    EXPECT_FALSE(v.refused || v.why || v.take || v.own);
    EXPECT_EQ(in.reserved(), 2500u);
    EXPECT_EQ(in.reserved_pieces(), 3u);
    // Held 5000 and 2500 promised: 3000 more would pass 10000; its pieces
    // are dropped in silence, the servers' road is a road of its own.
    v = in.on_announce("p", servers, "", 2, 3000, 5000, bound, 0);
    EXPECT_TRUE(v.refused);
    EXPECT_EQ(v.id, 2u);
    EXPECT_FALSE(v.why) << "a refusal for room is no fault of the peer's";
    for (size_t piece : {1024, 1024, 952}) {
        v = in.on_piece("p", servers, "", piece, 0);
        EXPECT_FALSE(v.take || v.own || v.kept || v.refused || v.why);
    }
    // The tunnel's text goes on meanwhile.
    v = in.on_piece("p", tunnel, "", 1024, 0);
    EXPECT_EQ(v.take, 1024u);
    EXPECT_EQ(in.on_piece("p", tunnel, "", 1024, 0).take, 1024u);
    v = in.on_piece("p", tunnel, "", 452, 0);
    EXPECT_EQ(v.take, 452u);
    EXPECT_TRUE(v.kept);
    EXPECT_EQ(v.id, 1u);
    EXPECT_EQ(in.in_flight(), 0u);
    EXPECT_EQ(in.reserved(), 0u);
    // Then a piece is a message of its own, as from a peer that announces
    // nothing.
    v = in.on_piece("p", tunnel, "", 10, 0);
    EXPECT_TRUE(v.own);
    EXPECT_FALSE(v.take || v.why);
    EXPECT_TRUE(in.on_piece("q", servers, "N1", 1024, 0).own);
    // The earlier form's pieces name their text, and are never messages
    // of their own.
    const uint32_t id = 5;
    v = in.on_piece("p", tunnel, "", 10, 0, &id);
    EXPECT_FALSE(v.own || v.take);
    EXPECT_TRUE(v.why);
    in.on_announce("p", tunnel, "", 5, 10, 0, bound, 0);
    v = in.on_piece("p", tunnel, "", 10, 0, &id);
    EXPECT_TRUE(v.kept && v.take == 10);
}

// What a peer may announce, and what a peer whose pieces do not fit what
// it announced gets: its text ends refused, no byte is cut, and its state
// stays bounded.
TEST(chat_texts, pieces_that_do_not_fit_their_text_end_it)
{
    const size_t bound = size_t(64) << 20;
    const struct {
        uint32_t total;
        bool refused;
    } limits[] = {{0, true}, {uint32_t(chat_text_max) + 1, true}, {0xFFFFFFFF, true}, {uint32_t(chat_text_max), false}};
    for (const auto& r : limits) {
        chat_intake in;
        const auto v = in.on_announce("p", tunnel, "", 1, r.total, 0, bound, 0);
        EXPECT_EQ(v.refused, r.refused) << r.total;
        EXPECT_EQ(v.why != nullptr, r.refused) << r.total;
        EXPECT_EQ(in.reserved(), r.refused ? 0u : r.total) << r.total;
    }

    // Each row: a text of 3000 bytes, one piece of 1024, then `piece` for
    // `chat` (or with the earlier form's `id`).
    const struct {
        const char* name;
        std::string chat;
        size_t piece;
        bool with_id;
        uint32_t id;
        bool own;
    } rows[] = {
        {"shorter", "", 1, false, 0, true},
        {"longer than a piece", "", chat_piece_max + 1, false, 0, true},
        {"another chat's", "N1", 1024, false, 0, true},
        {"another text's id", "", 1024, true, 9, false},
        {"shorter, with its id", "", 10, true, 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        chat_intake in;
        in.on_announce("p", tunnel, "", 1, 3000, 0, bound, 0);
        EXPECT_EQ(in.on_piece("p", tunnel, "", 1024, 0).take, 1024u);
        const auto v = in.on_piece("p", tunnel, r.chat, r.piece, 0, r.with_id ? &r.id : nullptr);
        EXPECT_TRUE(v.refused && v.why);
        EXPECT_EQ(v.id, 1u);
        EXPECT_EQ(v.take, 0u) << "never cut";
        EXPECT_EQ(v.own, r.own);
        EXPECT_EQ(in.reserved(), 0u);
        EXPECT_EQ(in.reserved_pieces(), 0u);
        EXPECT_TRUE(in.on_piece("p", tunnel, "", 1024, 0).own) << "the rest are messages of their own";
    }
    // The last piece longer than announced: the text ends refused, not cut.
    {
        chat_intake in;
        in.on_announce("p", tunnel, "", 1, 1100, 0, bound, 0);
        in.on_piece("p", tunnel, "", 1024, 0);
        const auto v = in.on_piece("p", tunnel, "", 1024, 0);
        EXPECT_TRUE(v.refused && v.own);
        EXPECT_EQ(v.take, 0u);
    }

    chat_intake in;
    in.on_announce("p", tunnel, "", 1, 5000, 0, bound, 0);
    // The same id again while it is on its way: dropped, the first keeps
    // its account; another peer's id is its own.
    auto v = in.on_announce("p", tunnel, "", 1, 900000, 0, bound, 0);
    EXPECT_FALSE(v.refused);
    EXPECT_TRUE(v.why);
    EXPECT_EQ(in.reserved(), 5000u);
    EXPECT_FALSE(in.on_announce("q", tunnel, "", 1, 10, 0, bound, 0).why);
    // A new announcement on the road ends the text before it, which never
    // ended, unanswered: a peer has one text on its way per road.
    v = in.on_announce("p", tunnel, "", 2, 100, 0, bound, 0);
    EXPECT_EQ(v.forgot, 1u);
    EXPECT_FALSE(v.refused);
    EXPECT_EQ(in.in_flight("p"), 1u);
    EXPECT_EQ(in.reserved(), 110u);
    // New reliable datagrams: what the old ones announced never ends, and
    // a piece in others at the same place is no piece of it either.
    in.forget("p");
    EXPECT_EQ(in.in_flight("p"), 0u);
    in.on_announce("p", tunnel, "", 3, 100, 0, bound, 0);
    EXPECT_TRUE(in.on_piece("p", tunnel2, "", 100, 0).own);
    EXPECT_EQ(in.in_flight("p"), 0u);
    // Idle texts are forgotten at the next packet.
    in.on_announce("p", servers, "", 4, 100000, 0, bound, 0);
    EXPECT_TRUE(in.on_piece("r", servers, "", 10, chat_intake::idle_ms + 1).own);
    EXPECT_EQ(in.in_flight(), 0u);
    EXPECT_EQ(in.reserved(), 0u);
}

} // namespace
