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
    case chat_answers:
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
    case chat_text_coming:
        out.id = msg_get_u32(r);
        out.total = msg_get_u32(r);
        r.expect_end();
        return true;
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
    std::erase_if(on_way_, [&](const auto& e) { return now_ms - e.second.last_ms > idle_ms; });
}

void chat_intake::forget(const std::string& from)
{
    on_way_.erase({from, true});
}

chat_intake::verdict chat_intake::on_announce(const std::string& from, road r, const std::string& chat, uint32_t id,
                                              uint32_t total, size_t held, size_t bound, int64_t now_ms)
{
    forget_idle(now_ms);
    verdict v;
    v.id = id;
    const std::pair<std::string, bool> key{from, r != nullptr};
    auto it = on_way_.find(key);
    if (it != on_way_.end()) {
        if (it->second.r == r && it->second.id == id) {
            // A text's packets come once and in order: the sender is
            // confused or lying, and the text on its way keeps its account.
            v.why = "repeats the id of a text on its way: dropped";
            return v;
        }
        // The pieces of the text before never all came (the servers lost
        // some, or the sender lies): it is forgotten, unanswered.
        if (it->second.r == r && !it->second.refused)
            v.forgot = it->second.id;
        on_way_.erase(it);
    }
    text t;
    t.r = r;
    t.chat = chat;
    t.id = id;
    t.total = total;
    t.last_ms = now_ms;
    if (total == 0 || total > chat_text_max) {
        v.refused = true;
        v.why = "announces a text of no bytes or over the most a text holds: refused";
    } else if (held + reserved() + total > bound) {
        v.refused = true;
    }
    t.refused = v.refused;
    // A refused text stays until its pieces came, which are dropped.
    if (total != 0)
        on_way_.emplace(key, std::move(t));
    return v;
}

chat_intake::verdict chat_intake::on_piece(const std::string& from, road r, const std::string& chat, size_t size,
                                           int64_t now_ms, const uint32_t* id)
{
    forget_idle(now_ms);
    verdict v;
    auto it = on_way_.find({from, r != nullptr});
    if (it != on_way_.end() && it->second.r != r) {
        // Announced on a tunnel's reliable datagrams that are gone.
        on_way_.erase(it);
        it = on_way_.end();
    }
    if (it == on_way_.end()) {
        if (id) {
            v.id = *id;
            v.why = "belongs to no text on its way: dropped";
        } else {
            v.own = true;
        }
        return v;
    }
    text& t = it->second;
    v.id = t.id;
    t.last_ms = now_ms;
    const size_t expect = std::min<size_t>(chat_piece_max, t.total - t.got);
    if (t.chat != chat || size != expect || (id && *id != t.id)) {
        // A sender cuts a text at every chat_piece_max bytes and sends its
        // pieces one after the other: this one does not belong to it, and
        // more lines than the length reserved would follow. The text ends
        // refused; the piece is a message of its own.
        v.why = t.chat != chat || (id && *id != t.id) ? "is cut by a piece of another chat: the rest refused"
                                                      : "goes on with a piece of another length: the rest refused";
        v.refused = !t.refused;
        v.own = !id;
        on_way_.erase(it);
        return v;
    }
    t.got += static_cast<uint32_t>(size);
    if (!t.refused)
        v.take = size;
    if (t.got == t.total) {
        v.kept = !t.refused;
        on_way_.erase(it);
    }
    return v;
}

size_t chat_intake::reserved() const
{
    size_t n = 0;
    for (const auto& [key, t] : on_way_)
        if (!t.refused)
            n += t.total - t.got;
    return n;
}

size_t chat_intake::reserved_pieces() const
{
    size_t n = 0;
    for (const auto& [key, t] : on_way_)
        if (!t.refused)
            n += (t.total - t.got + chat_piece_max - 1) / chat_piece_max;
    return n;
}

size_t chat_intake::in_flight(const std::string& from) const
{
    size_t n = 0;
    for (const auto& [key, t] : on_way_)
        n += key.first == from;
    return n;
}

size_t chat_intake::in_flight() const
{
    return on_way_.size();
}
