// How chat texts travel between engines (the pieces' forms) and the
// receiving engine's account of the texts on their way in.

#include "client2/engine/session/chat_texts.h"

#include "client2/shared/ipc_limits.h"

#include <algorithm>

bool chat_piece_read(parser& r, uint8_t code, chat_piece& out)
{
    out = {};
    out.code = code;
    switch (code) {
    case chat_typing:
        return true;
    case chat_message:
        break;
    case chat_text_first:
        out.id = msg_get_u32(r);
        out.total = msg_get_u32(r);
        break;
    case chat_text_more:
        out.id = msg_get_u32(r);
        break;
    case chat_kept:
    case chat_refused:
        out.id = msg_get_u32(r);
        r.expect_end();
        return true;
    default:
        return false;
    }
    const size_t n = r.remaining();
    out.text.assign(reinterpret_cast<const char*>(r.take(n)), n);
    return true;
}

void chat_intake::forget_idle(int64_t now_ms)
{
    for (auto it = by_peer_.begin(); it != by_peer_.end();) {
        sender& s = it->second;
        std::erase_if(s.texts, [&](const text& t) { return now_ms - t.last_ms > idle_ms; });
        if (s.texts.empty() && now_ms - s.last_ms > idle_ms)
            it = by_peer_.erase(it);
        else
            ++it;
    }
}

chat_intake::verdict chat_intake::add(sender& s, text& t, size_t piece)
{
    verdict v;
    const size_t room = t.total - t.got;
    if (piece < chat_piece_max && piece < room) {
        // A sender cuts a text at every chat_piece_max bytes: a shorter
        // piece before the end would make more lines than were reserved,
        // each with its own record where the engine holds them.
        v.refused = true;
        v.why = "sends a short piece before its text's end: the rest refused";
        s.last_refused = t.id;
        const uint32_t id = t.id;
        std::erase_if(s.texts, [&](const text& x) { return x.id == id; });
        return v;
    }
    v.take = std::min(piece, room);
    if (piece > room)
        v.why = "is longer than its text's announced length: cut there";
    t.got += static_cast<uint32_t>(v.take);
    if (t.got == t.total) {
        v.kept = true;
        const uint32_t id = t.id;
        std::erase_if(s.texts, [&](const text& x) { return x.id == id; });
    }
    return v;
}

chat_intake::verdict chat_intake::on_first(const std::string& from, uint32_t id, uint32_t total, size_t piece,
                                           size_t held, size_t bound, int64_t now_ms)
{
    forget_idle(now_ms);
    sender& s = by_peer_[from];
    s.last_ms = now_ms;
    verdict v;
    for (const text& t : s.texts)
        if (t.id == id) {
            // Pieces come once and in order: the sender is confused or
            // lying, and the text on its way keeps its account.
            v.why = "repeats the id of a text on its way: dropped";
            return v;
        }
    if (total == 0 || total > chat_text_max || piece > chat_piece_max) {
        v.refused = true;
        s.last_refused = id;
        v.why = "announces a text of no bytes or over the most a text holds: refused";
        return v;
    }
    if (s.texts.size() >= in_flight_max) {
        // A sender sends its texts one after the other: one that starts a
        // fifth has given up on its oldest.
        s.texts.pop_front();
        v.why = "starts a text past the most on their way: its oldest is forgotten";
    }
    if (held + reserved() + total > bound) {
        v.refused = true;
        s.last_refused = id;
        return v;
    }
    s.texts.push_back({id, total, 0, now_ms});
    const char* why = v.why;
    v = add(s, s.texts.back(), piece);
    if (!v.why)
        v.why = why;
    return v;
}

chat_intake::verdict chat_intake::on_more(const std::string& from, uint32_t id, size_t piece, int64_t now_ms)
{
    verdict v;
    auto it = by_peer_.find(from);
    if (it == by_peer_.end()) {
        v.why = "belongs to no text on its way: dropped";
        return v;
    }
    sender& s = it->second;
    s.last_ms = now_ms;
    for (text& t : s.texts)
        if (t.id == id) {
            t.last_ms = now_ms;
            if (piece > chat_piece_max) {
                v.why = "is longer than a piece: dropped";
                return v;
            }
            return add(s, t, piece);
        }
    if (id != s.last_refused)
        v.why = "belongs to no text on its way: dropped";
    return v;
}

size_t chat_intake::reserved() const
{
    size_t n = 0;
    for (const auto& [id, s] : by_peer_)
        for (const text& t : s.texts)
            n += t.total - t.got;
    return n;
}

size_t chat_intake::reserved_pieces() const
{
    size_t n = 0;
    for (const auto& [id, s] : by_peer_)
        for (const text& t : s.texts)
            n += (t.total - t.got + chat_piece_max - 1) / chat_piece_max;
    return n;
}

size_t chat_intake::in_flight(const std::string& from) const
{
    auto it = by_peer_.find(from);
    return it == by_peer_.end() ? 0 : it->second.texts.size();
}

size_t chat_intake::in_flight() const
{
    size_t n = 0;
    for (const auto& [id, s] : by_peer_)
        n += s.texts.size();
    return n;
}
