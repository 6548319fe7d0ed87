#pragma once

// How chat texts travel between engines, and the receiving engine's
// account of the texts on their way in.
//
// A peer's chat packet (RDDP_chat) and a network's (RDDP_net_chat, behind
// the network's id) start with a code. A text goes as pieces [2][bytes] of
// chat_piece_max bytes each but the last, in order, the last asking the
// tunnel for an acknowledgement: every engine takes each piece as a message
// of its own. This engine sends, in packets of codes that engines which do
// not answer texts log and drop, what it adds: [7][text id u32][length u32]
// in front of a text's pieces, which ties the pieces that follow it on the
// same road (the tunnel's reliable datagrams keep their order; the
// servers', a road of its own) to that text, so that the receiving engine
// takes or refuses the text whole; the receiver's answer on RDDP_chat,
// [5][text id] when it has kept the last byte, [6][text id] when it
// refused it; and [8], the first datagram of each tunnel's reliable
// datagrams, which says that the engine answers texts. A piece that no
// announcement ties to a text is a message of its own. The first piece
// [3][text id][length][bytes] and further pieces [4][text id][bytes] of an
// earlier form are still taken and answered. Loop thread only.

#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

enum : uint8_t {
    chat_typing = 1,
    chat_message = 2,     // a piece: a message of its own, or of the text announced before it
    chat_text_first = 3,  // earlier form: [text id][length] and the first bytes
    chat_text_more = 4,   // earlier form: [text id] and the next bytes
    chat_kept = 5,        // [text id]: the receiver kept the whole text
    chat_refused = 6,     // [text id]: the receiver refused it
    chat_text_coming = 7, // [text id][length]: the pieces that follow are that text's
    chat_answers = 8,     // the sender answers texts (anything after the code is for later forms)
};

// The most text bytes in one packet; longer texts go in several.
constexpr size_t chat_piece_max = 1024;

// One chat packet read after its code byte (and, for a network's, after
// the network's id). False for a code this engine does not know; throws
// parser::err when the packet is shorter than its code needs.
struct chat_piece {
    uint8_t code = 0;
    uint32_t id = 0;    // the text's, for codes 3 to 7
    uint32_t total = 0; // codes 3 and 7: the whole text's bytes as announced
    std::string text;   // codes 2 to 4
};
bool chat_piece_read(parser& r, uint8_t code, chat_piece& out);

// The texts that peers are sending this engine, one at most per peer and
// road (a text's packets go one after the other on one road): each was
// taken or refused whole at its announcement and reserves what has not
// come yet, so that what the engine holds for its user interfaces plus
// what it has promised to take stays within its bound. Every piece but a
// text's last holds chat_piece_max bytes, so that a text makes the lines
// its length says (each line costs its record where the engine holds it):
// a piece of another length, or for another chat, ends its text, which is
// refused, and is a message of its own. A text idle for `idle_ms` is
// forgotten.
class chat_intake {
public:
    static constexpr int64_t idle_ms = 120000;

    // The road a packet came by: the tunnel's reliable datagrams (the
    // session's address, which `forget` clears before a new one at the
    // same address is used) or the servers (null).
    using road = const void*;

    // What to do with one packet.
    struct verdict {
        size_t take = 0;       // hand the piece on as a line of the text
        bool own = false;      // the piece is a message of its own: the caller bounds it
        bool kept = false;     // text `id` is whole: answer "kept"
        bool refused = false;  // answer "refused" for text `id`
        uint32_t id = 0;
        uint32_t forgot = 0;   // a text before it on this road that never ended, forgotten
        const char* why = nullptr; // the peer's fault, worth a log line
    };

    // An announcement of text `id` of `total` bytes for `chat` (empty for
    // the peer's own chat, else the network's id), with `held` bytes held
    // now for the user interfaces (with the records of the lines still to
    // come, this text's too) and `bound` the most.
    verdict on_announce(const std::string& from, road r, const std::string& chat, uint32_t id, uint32_t total,
                        size_t held, size_t bound, int64_t now_ms);
    // A piece of `size` bytes; `id` is given by the earlier form's pieces,
    // which are never messages of their own.
    verdict on_piece(const std::string& from, road r, const std::string& chat, size_t size, int64_t now_ms,
                     const uint32_t* id = nullptr);
    // The peer's tunnel has new reliable datagrams: what came by the old
    // ones never ends.
    void forget(const std::string& from);

    // Bytes promised to texts on their way and not yet come, and the
    // pieces (each a line for the user interfaces) they will come in.
    size_t reserved() const;
    size_t reserved_pieces() const;
    // Texts on their way from `from` (or from anyone).
    size_t in_flight(const std::string& from) const;
    size_t in_flight() const;

private:
    struct text {
        road r = nullptr;
        std::string chat;
        uint32_t id = 0;
        uint32_t total = 0;
        uint32_t got = 0;
        bool refused = false; // its pieces are dropped in silence
        int64_t last_ms = 0;
    };
    // By sender and whether the road is the tunnel.
    std::map<std::pair<std::string, bool>, text> on_way_;

    void forget_idle(int64_t now_ms);
};
