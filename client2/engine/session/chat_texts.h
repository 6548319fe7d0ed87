#pragma once

// How chat texts travel between engines, and the receiving engine's
// account of the texts on their way in.
//
// A peer's chat packet (RDDP_chat) and a network's (RDDP_net_chat, behind
// the network's id) start with a code. A text goes as its first piece
// ([3][text id u32][total length u32][bytes]) and further pieces
// ([4][text id u32][bytes]), each at most 1024 bytes of text, in order; the
// receiving engine takes or refuses the whole text at its first piece and
// answers the sender once on RDDP_chat: [5][text id] when it has kept the
// last byte, [6][text id] when it refused it. Code 2 ([2][bytes], one piece
// a message, never answered) is what older engines send, and is still
// taken. Loop thread only.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

enum : uint8_t {
    chat_typing = 1,
    chat_message = 2,    // an older engine's piece: a message of its own
    chat_text_first = 3, // [text id][total length] and the first bytes
    chat_text_more = 4,  // [text id] and the next bytes
    chat_kept = 5,       // [text id]: the receiver kept the whole text
    chat_refused = 6,    // [text id]: the receiver refused it
};

// The most text bytes in one packet; longer texts go in several.
constexpr size_t chat_piece_max = 1024;

// One chat packet read after its code byte (and, for a network's, after
// the network's id). False for a code this engine does not know; throws
// parser::err when the packet is shorter than its code needs.
struct chat_piece {
    uint8_t code = 0;
    uint32_t id = 0;    // the text's, for codes 3 to 6
    uint32_t total = 0; // code 3: the whole text's bytes as announced
    std::string text;   // codes 2 to 4
};
bool chat_piece_read(parser& r, uint8_t code, chat_piece& out);

// The texts that peers are sending this engine: each was taken whole at
// its first piece and reserves what has not come yet, so that what the
// engine holds for its user interfaces plus what it has promised to take
// stays within its bound. Every piece but a text's last holds
// chat_piece_max bytes, so that a text makes the lines its length says
// (each line costs its record where the engine holds it): a shorter one
// refuses the rest of its text. Bounded itself: a peer has at most
// `in_flight_max` texts on their way (a further first piece abandons its
// oldest), and a text idle for `idle_ms` is forgotten.
class chat_intake {
public:
    static constexpr size_t in_flight_max = 4;
    static constexpr int64_t idle_ms = 120000;

    // What to do with one piece.
    struct verdict {
        size_t take = 0;     // the piece's first bytes to hand on (the rest is past what was announced)
        bool kept = false;   // the text is whole: answer "kept"
        bool refused = false; // answer "refused" (and count it for the user)
        const char* why = nullptr; // a drop or cut worth a log line
    };

    // The first piece of text `id` of `total` bytes from `from`, with
    // `held` bytes held now for the user interfaces (with the records of
    // the lines still to come, this text's too) and `bound` the most.
    verdict on_first(const std::string& from, uint32_t id, uint32_t total, size_t piece, size_t held, size_t bound,
                     int64_t now_ms);
    // A further piece.
    verdict on_more(const std::string& from, uint32_t id, size_t piece, int64_t now_ms);
    // Bytes promised to texts on their way and not yet come, and the
    // pieces (each a line for the user interfaces) they will come in.
    size_t reserved() const;
    size_t reserved_pieces() const;
    // Texts on their way from `from` (or from anyone).
    size_t in_flight(const std::string& from) const;
    size_t in_flight() const;

private:
    struct text {
        uint32_t id = 0;
        uint32_t total = 0;
        uint32_t got = 0;
        int64_t last_ms = 0;
    };
    struct sender {
        std::deque<text> texts;
        uint32_t last_refused = 0; // its further pieces are dropped in silence
        int64_t last_ms = 0;
    };
    std::map<std::string, sender> by_peer_;

    void forget_idle(int64_t now_ms);
    verdict add(sender& s, text& t, size_t piece);
};
