// Chat: texts to one peer or to every member of a network, cut into
// pieces of at most 1024 bytes of text that the peer transport carries and
// every engine takes as messages, each text numbered and announced with its
// length in a packet of its own so that a receiving engine that answers
// takes or refuses it whole and says which; the sender's request is
// answered with that, or, for a peer that does not answer, once the tunnel
// or the servers took every piece. Received texts go to the UI hub's
// store, which keeps each until a user interface receipts it, within
// Chat.KeptMiB, and typing notices to the user interfaces. Sent and
// received texts go to the chat logs.

#include "client2/engine/session/session_chat.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/chat_log.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/p2p_packets.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/ipc_limits.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "common/log.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The system message kind of a text that the interfaces show as it is
// (with their square-bracket mark-up).
constexpr uint8_t sm_kind_text = 6;

// A peer's nickname inside such a text: its brackets become their
// full-width forms, so that no mark-up of the peer's takes effect.
std::string unmarked(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == '[' ? "\xEF\xBC\xBB" : c == ']' ? "\xEF\xBC\xBD" : std::string(1, c);
    return out;
}

// The packets of `text` behind `head` (the type byte, and the network's
// id for a network's): [7][id][length], unless `plain`, then [2] and each
// piece. An empty text gives none.
std::vector<bytes> chat_packets(const bytes& head, uint32_t id, const std::string& text, bool plain)
{
    std::vector<bytes> out;
    if (text.empty())
        return out;
    if (!plain) {
        bytes b = head;
        msg_put_u8(b, chat_text_coming);
        msg_put_u32(b, id);
        msg_put_u32(b, static_cast<uint32_t>(text.size()));
        out.push_back(std::move(b));
    }
    for (size_t at = 0; at < text.size(); at += chat_piece_max) {
        bytes b = head;
        msg_put_u8(b, chat_message);
        b += text.substr(at, chat_piece_max);
        out.push_back(std::move(b));
    }
    return out;
}

size_t size_of(const std::vector<bytes>& packets)
{
    size_t n = 0;
    for (const bytes& b : packets)
        n += b.size();
    return n;
}

bytes peer_head()
{
    bytes head;
    msg_put_u8(head, RDDP_chat);
    return head;
}

bytes network_head(const std::string& net_id)
{
    bytes head;
    msg_put_u8(head, RDDP_net_chat);
    msg_put_string(head, net_id);
    return head;
}

// [RDDP_chat][chat_answers]: this engine answers texts.
bytes answers_packet()
{
    bytes b = peer_head();
    msg_put_u8(b, chat_answers);
    return b;
}

// [RDDP_chat][code][text id]: a receiving engine's answer.
bytes answer_packet(uint8_t code, uint32_t id)
{
    bytes b = peer_head();
    msg_put_u8(b, code);
    msg_put_u32(b, id);
    return b;
}

constexpr size_t mib = size_t(1) << 20;

// Chat.KeptMiB, never less than 2: an engine that holds nothing else
// always has room for one text of the most a text holds, each of its
// pieces a line with its record (some 120 bytes each, ids included, which
// 1 MiB did not leave room for).
constexpr uint32_t kept_mib_min = 2;
static_assert(chat_text_max + (chat_text_max / chat_piece_max + 1) * 256 <= kept_mib_min * mib);
uint32_t kept_mib(const engine_config& cfg)
{
    return cfg.chat_kept_mib > kept_mib_min ? cfg.chat_kept_mib : kept_mib_min;
}

} // namespace

session_chat::session_chat(engine_ctx& ctx) : evl_cb(ctx.loop), ctx(ctx) {}

session_chat::~session_chat()
{
    loop().timer_cancel(tick_);
    loop().timer_cancel(burst_);
}

uint32_t session_chat::next_text_id()
{
    // Ids go on from the clock at the first text, so that a restarted
    // engine does not reuse the ids of texts a peer may still have on
    // their way; 0 is never one.
    if (text_id_ == 0)
        text_id_ = static_cast<uint32_t>(ctx.loop.now_sec()) << 8;
    if (++text_id_ == 0)
        ++text_id_;
    return text_id_;
}

bool session_chat::send_pieces(const std::string& peer_id, const bytes& head, uint32_t id, const std::string& text,
                               uint8_t via_server, out_dest& dest)
{
    const std::vector<bytes> packets = chat_packets(head, id, text, plain_);
    // Whole or not at all: pieces that went before a refused one would
    // reach the peer as a cut text, and the user's next try would repeat
    // them.
    if (!ctx.tun.p2p().p2p_fits(peer_id, size_of(packets), uint8_t(head[0])))
        return false;
    bool sent = true;
    for (size_t i = 0; i < packets.size() && sent; i++)
        sent = ctx.tun.p2p().p2p_send(peer_id, packets[i], i + 1 == packets.size(), via_server);
    if (!sent)
        return false;
    dest.peer_id = peer_id;
    const peer* p = ctx.ros.find_peer(peer_id);
    if (p && !p->tun.links.empty() && p->tun.rddp) {
        dest.rddp = ref_ptr<rddp_session>(p->tun.rddp);
        dest.last = p->tun.rddp->last_number();
    }
    // Through the servers, to a peer that has not said that it answers
    // texts (or by an engine that does not), the servers took the text.
    if (plain_ || (!dest.rddp && !answers(peer_id)))
        dest.state = dest_state::taken;
    return true;
}

bool session_chat::waiting_room(size_t size) const
{
    if (out_.size() < waiting_max && out_bytes_ + size <= waiting_bytes_max)
        return true;
    log_printf("ses: %zu chat texts of %zu bytes wait for their answers, the most is %zu texts of %zu bytes; one of "
               "%zu bytes refused\n",
               out_.size(), out_bytes_, waiting_max, waiting_bytes_max, size);
    return false;
}

bool session_chat::im_send_peer(const std::string& peer_id, const std::string& text, im_done done)
{
    // An empty text has no pieces, so no answer would come: there is
    // nothing to deliver.
    if (text.empty()) {
        if (done)
            done(IPCR_ok, {});
        return true;
    }
    if (!waiting_room(text.size()))
        return false;
    const uint32_t id = next_text_id();
    out_dest dest;
    if (!send_pieces(peer_id, peer_head(), id, text, 1, dest))
        return false;
    out_text t;
    t.target = peer_id;
    t.text = text;
    t.dests.push_back(std::move(dest));
    t.done = std::move(done);
    watch(id, std::move(t));
    return true;
}

bool session_chat::im_fits_peer(const std::string& peer_id, const std::string& text)
{
    return waiting_room(text.size()) &&
           ctx.tun.p2p().p2p_fits(peer_id, size_of(chat_packets(peer_head(), 0, text, plain_)), RDDP_chat);
}

bool session_chat::im_send_network(const std::string& net_id, const std::string& text, im_done done)
{
    network* n = ctx.ros.find_network(net_id);
    if (!ASSERT(n))
        return false;
    if (!n->rec.online)
        return false;
    if (text.empty()) {
        if (done)
            done(IPCR_ok, {});
        return true;
    }
    const bool room = waiting_room(text.size());
    const uint32_t id = next_text_id();
    out_text t;
    t.network = true;
    t.target = net_id;
    t.text = text;
    t.done = std::move(done);
    // The members by client id; a member without a link gets nothing, and
    // one whose tunnel cannot take the whole text now gets none of it.
    std::vector<std::string> members;
    ctx.ros.for_each_member(*n, [&](const member& m) { members.push_back(m.p->id); });
    const bytes head = network_head(net_id);
    for (const std::string& m : members) {
        out_dest dest;
        if (room && send_pieces(m, head, id, text, 0, dest))
            t.dests.push_back(std::move(dest));
        else
            t.skipped.push_back(m);
    }
    if (!t.skipped.empty())
        log_printf("ses: network chat for [%s] reaches %zu of %zu members\n", net_id.c_str(), t.dests.size(),
                   members.size());
    watch(id, std::move(t));
    return true;
}

void session_chat::watch(uint32_t id, out_text t)
{
    t.sent_ms = ctx.loop.now_ms64();
    // No member got it, or no one answers it.
    if (std::none_of(t.dests.begin(), t.dests.end(), [](const out_dest& d) { return d.state == dest_state::waiting; })) {
        finish(id, t);
        return;
    }
    out_bytes_ += t.text.size();
    out_.emplace(id, std::move(t));
    if (!tick_.armed())
        loop().timer_set(tick_);
}

void session_chat::on_answer(peer* p, uint32_t id, bool kept)
{
    auto it = out_.find(id);
    if (it == out_.end()) {
        drops_.log(drop_reason::chat_answer, ctx.loop.now_ms(), "ses: [%s] answers chat text %u, which waits for no answer\n",
                   p->id.c_str(), id);
        return;
    }
    // Only the peer a text went to answers for it, once.
    for (out_dest& d : it->second.dests)
        if (d.peer_id == p->id && d.state == dest_state::waiting) {
            d.state = kept ? dest_state::kept : dest_state::refused;
            if (!kept)
                log_printf("ses: [%s] refused chat text %u: its engine holds too much unread chat\n",
                           p->id.c_str(), id);
            finish_done();
            return;
        }
    drops_.log(drop_reason::chat_answer, ctx.loop.now_ms(),
               "ses: [%s] answers chat text %u, which it was not sent or answered before\n", p->id.c_str(), id);
}

// ---- Whether a peer answers texts -----------------------------------------

bool session_chat::answers(const std::string& peer_id) const
{
    auto it = answering_.find(peer_id);
    return it != answering_.end() && it->second.answers;
}

void session_chat::note_answers(peer* p, rddp_session* road)
{
    answering& a = answering_[p->id];
    a.answers = true;
    if (road)
        a.road = road;
}

session_chat::dest_state session_chat::after_ack(out_dest& d, int64_t now)
{
    // What the peer said in these reliable datagrams: first thing, that
    // its engine answers texts (its answer comes, or the text is lost), or
    // something else, or nothing for a while (an engine that does not
    // answer took the text).
    auto it = answering_.find(d.peer_id);
    if (it != answering_.end() && it->second.road == d.rddp.get()) {
        if (!it->second.answers)
            return dest_state::taken;
        return now - d.acked_ms > answer_wait_ms ? dest_state::lost : dest_state::waiting;
    }
    if (d.rddp->expected() == 1 && now - d.acked_ms < answers_heard_wait_ms)
        return dest_state::waiting;
    answering& a = answering_[d.peer_id];
    a.road = d.rddp.get();
    a.answers = false;
    return dest_state::taken;
}

void session_chat::finish_done()
{
    for (auto it = out_.begin(); it != out_.end();) {
        const bool waiting = std::any_of(it->second.dests.begin(), it->second.dests.end(),
                                         [](const out_dest& d) { return d.state == dest_state::waiting; });
        if (waiting) {
            ++it;
            continue;
        }
        // The answer may send another text: the entry leaves first.
        out_text t = std::move(it->second);
        const uint32_t id = it->first;
        it = out_.erase(it);
        out_bytes_ -= std::min(out_bytes_, t.text.size());
        finish(id, t);
        it = out_.upper_bound(id);
    }
    if (out_.empty())
        loop().timer_cancel(tick_);
}

void session_chat::finish(uint32_t id, out_text& t)
{
    size_t kept = 0, refused = 0;
    std::vector<std::string> missed = t.skipped;
    for (const out_dest& d : t.dests) {
        kept += d.state == dest_state::kept || d.state == dest_state::taken;
        refused += d.state == dest_state::refused;
        if (d.state != dest_state::kept && d.state != dest_state::taken)
            missed.push_back(d.peer_id);
    }
    // Kept by a peer's engine, or taken by the tunnel or the servers for a
    // peer that does not answer texts.
    uint8_t result = IPCR_ok;
    if (kept == 0)
        result = refused ? IPCR_refused : t.network ? IPCR_busy : IPCR_not_sent;
    if (kept != 0)
        im_log_write(ctx.cfg, static_cast<uint32_t>(ctx.loop.now_sec()), '<', t.text, t.network ? "" : t.target,
                     t.network ? t.target : "");
    log_printf("ses: chat text %u to [%s] answered %d: kept by %zu, refused by %zu, %zu not reached\n", id,
               t.target.c_str(), result, kept, refused, missed.size() - refused);
    if (t.done)
        t.done(result, t.network ? missed : std::vector<std::string>{});
}

void session_chat::on_timer(evl_timer& tm)
{
    if (&tm == &burst_) {
        loop().timer_cancel(burst_);
        tell_refusals();
        return;
    }
    const int64_t now = ctx.loop.now_ms64();
    for (auto& [id, t] : out_)
        for (out_dest& d : t.dests) {
            if (d.state != dest_state::waiting)
                continue;
            const char* why = nullptr;
            if (!d.rddp) {
                if (now - t.sent_ms > via_server_wait_ms)
                    why = "went through the servers and was not answered";
            } else if (d.rddp->closed()) {
                why = "was still on its way when the tunnel's last link went";
            } else if (!d.rddp->unacknowledged(d.last)) {
                if (d.acked_ms < 0)
                    d.acked_ms = now;
                d.state = after_ack(d, now);
                if (d.state == dest_state::lost)
                    why = "was acknowledged and never answered";
            }
            if (why) {
                log_printf("ses: chat text %u to [%s] %s: not sent\n", id, d.peer_id.c_str(), why);
                d.state = dest_state::lost;
            }
        }
    finish_done();
}

// ---- Receiving --------------------------------------------------------------

void session_chat::deliver(peer* p, network* n, std::string text, uint32_t time)
{
    im_record rec;
    rec.from = p->id;
    rec.time = time;
    rec.text = std::move(text);
    // What people write to each other is theirs: the log says how much.
    log_printf("ses: (rddp, chat_message, %zu bytes)\n", rec.text.size());
    ctx.clients.ipc_im_message(n, rec);
    im_log_write(ctx.cfg, time, '>', rec.text, p->id, n ? n->rec.id : "");
}

void session_chat::take_own(peer* p, network* n, const std::string& text, uint32_t time)
{
    // A message of its own that its sender never hears back about: taken
    // while the bound has room for it and its record.
    const size_t bound = size_t(kept_mib(ctx.cfg)) * mib;
    const size_t extra = ctx.clients.kept_line_extra(p->id.size() + (n ? n->rec.id : p->id).size());
    const size_t held = ctx.clients.kept_bytes() + intake_.reserved() + intake_.reserved_extra();
    if (held + extra + text.size() > bound) {
        drops_.log(drop_reason::chat_bound, ctx.loop.now_ms(),
                   "ses: [%s] chat message of %zu bytes dropped: %zu bytes of unread chat held and promised, the "
                   "most is %u MiB (Chat.KeptMiB)\n",
                   p->id.c_str(), text.size(), held, kept_mib(ctx.cfg));
        note_refused(p);
        return;
    }
    deliver(p, n, text, time);
}

void session_chat::take_piece(peer* p, network* n, const chat_piece& c, uint32_t time, rddp_session* road)
{
    if (c.code == chat_text_first) {
        // The earlier form, whose engines answer their own texts and not
        // others': its announcement and first piece in one.
        chat_piece head = c, piece = c;
        head.code = chat_text_coming;
        head.text.clear();
        piece.code = chat_text_more;
        take_piece(p, n, head, time, road);
        take_piece(p, n, piece, time, road);
        return;
    }
    const size_t bound = size_t(kept_mib(ctx.cfg)) * mib;
    const int64_t now = ctx.loop.now_ms64();
    const std::string chat = n ? n->rec.id : std::string();
    chat_intake::verdict v;
    if (c.code == chat_text_coming) {
        // The engine holds each piece as a line with its own record: the
        // bound counts that record for every line held and every one still
        // to come, each with the ids of its own chat.
        const size_t extra = ctx.clients.kept_line_extra(p->id.size() + (n ? n->rec.id : p->id).size());
        v = intake_.on_announce(p->id, road, chat, c.id, c.total, ctx.clients.kept_bytes(), bound, now, extra);
    } else {
        v = intake_.on_piece(p->id, road, chat, c.text.size(), now, c.code == chat_text_more ? &c.id : nullptr);
    }
    if (v.forgot)
        drops_.log(drop_reason::chat_text, ctx.loop.now_ms(),
                   "ses: [%s] chat text %u ends before its last piece: forgotten\n", p->id.c_str(), v.forgot);
    if (v.why)
        drops_.log(drop_reason::chat_text, ctx.loop.now_ms(), "ses: [%s] chat text %u %s\n", p->id.c_str(), v.id,
                   v.why);
    if (v.refused) {
        ctx.tun.p2p().p2p_send(p->id, answer_packet(chat_refused, v.id), 1, 1);
        // The user hears of the texts refused for the bound.
        if (!v.why)
            note_refused(p);
    }
    if (v.own)
        take_own(p, n, c.text, time);
    if (v.take > 0)
        deliver(p, n, c.text, time);
    if (v.kept) {
        // Kept only once its lines are on the disk: an engine that cannot
        // write them answers refused, and the sender keeps the text.
        const bool on_disk = ctx.clients.keep_lines();
        if (!on_disk)
            log_printf("ses: [%s] chat text %u answered refused: its lines are not on the disk\n", p->id.c_str(),
                       v.id);
        ctx.tun.p2p().p2p_send(p->id, answer_packet(on_disk ? chat_kept : chat_refused, v.id), 1, 1);
    }
}

void session_chat::note_refused(peer* p)
{
    if (refused_.empty())
        burst_start_ms_ = ctx.loop.now_ms64();
    ++refused_[p->id];
    // The user hears of a burst once it has ended, or after a while.
    loop().timer_cancel(burst_);
    if (ctx.loop.now_ms64() - burst_start_ms_ >= burst_max_ms) {
        tell_refusals();
        return;
    }
    loop().timer_set(burst_);
}

void session_chat::tell_refusals()
{
    const size_t held = ctx.clients.kept_bytes();
    for (const auto& [id, count] : refused_) {
        const peer* p = ctx.ros.find_peer(id);
        const std::string name = p && !p->nickname.empty() ? unmarked(p->nickname) + " (" + id + ")" : id;
        // Built whole: a peer's nickname of any length never cuts the rest.
        // The texts stay with their sender, whose window said so.
        const std::string text = std::to_string(count) + (count == 1 ? " message from " : " messages from ") +
                                 name + (count == 1 ? " was" : " were") + " refused: this engine holds " +
                                 std::to_string((held + mib - 1) / mib) + " MiB of unread chat, and it holds at most " +
                                 std::to_string(kept_mib(ctx.cfg)) +
                                 " MiB (Chat.KeptMiB). Once the chat is read, the sender can send them again.";
        log_printf("ses: %u chat texts from [%s] refused, %zu bytes of unread chat held, the most is %u MiB\n", count,
                   id.c_str(), held, kept_mib(ctx.cfg));
        sm_record r;
        r.kind = sm_kind_text;
        r.time = static_cast<uint32_t>(ctx.loop.now_sec());
        r.text2 = text;
        ctx.clients.ipc_sm_message(r);
    }
    refused_.clear();
}

void session_chat::on_rddp_session(peer* p)
{
    intake_.forget(p->id);
    // What the peer said in its sessions before is no word of this one's.
    auto it = answering_.find(p->id);
    if (it != answering_.end())
        it->second.road = nullptr;
    // The first datagram, which the peer's engine reads before any text.
    if (!plain_)
        ctx.tun.p2p().p2p_send(p->id, answers_packet(), 1, 0);
}

void session_chat::on_rddp_chat(peer* p, parser& r, uint32_t time, rddp_session* road)
{
    const uint8_t code = msg_get_u8(r);
    chat_piece c;
    if (!chat_piece_read(r, code, c) || (plain_ && code != chat_typing && code != chat_message)) {
        drops_.log(drop_reason::chat_code, ctx.loop.now_ms(), "ses: (rddp, type %d ?!)\n", code);
        return;
    }
    switch (code) {
    case chat_typing:
        log_printf("ses: (rddp, chat_typing)\n");
        ctx.clients.ipc_im_typing(p);
        return;
    case chat_answers:
        note_answers(p, road);
        return;
    case chat_kept:
    case chat_refused:
        note_answers(p, road);
        on_answer(p, c.id, code == chat_kept);
        return;
    default:
        // An announcement in this form comes from an engine that answers.
        if (code == chat_text_coming)
            note_answers(p, road);
        if (plain_)
            take_own(p, nullptr, c.text, time);
        else
            take_piece(p, nullptr, c, time, road);
    }
}

void session_chat::on_rddp_net_chat(peer* p, parser& r, uint32_t time, rddp_session* road)
{
    const std::string net_id = msg_get_string(r);
    const uint8_t code = msg_get_u8(r);
    network* n = ctx.ros.find_network(net_id);
    chat_piece c;
    const bool text_code = code == chat_message || (!plain_ && (code == chat_text_first || code == chat_text_more ||
                                                                  code == chat_text_coming));
    if (!n || !text_code || !chat_piece_read(r, code, c)) {
        drops_.log(drop_reason::chat_network, ctx.loop.now_ms(), "ses: network chat for [%s] from [%s], code %d, dropped\n",
                   net_id.c_str(), p->id.c_str(), code);
        return;
    }
    // Only a member speaks in a network's chat.
    if (!ctx.ros.find_member(*n, p->id)) {
        drops_.log(drop_reason::chat_network, ctx.loop.now_ms(),
                   "ses: network chat for [%s] from [%s], not a member, dropped\n", net_id.c_str(), p->id.c_str());
        return;
    }
    if (code == chat_text_coming)
        note_answers(p, road);
    if (plain_)
        take_own(p, n, c.text, time);
    else
        take_piece(p, n, c, time, road);
}
