// Chat: texts to one peer or to every member of a network, cut into
// packets of at most 1024 bytes that the peer transport carries; received
// texts go to the UI hub's store, which keeps each until a user interface
// receipts it, and typing notices to the user interfaces. Sent and received
// texts go to the chat logs.

#include "client2/engine/session/session_chat.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/chat_log.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"

#include <string>
#include <vector>

namespace {

// The longest piece of text in one packet; longer texts arrive as several
// messages.
constexpr size_t chunk_max = 1024;

enum : uint8_t {
    chat_typing = 1,
    chat_message = 2,
};

// Each chunk of `text` behind `head`; an empty text gives none.
std::vector<bytes> chat_packets(const bytes& head, const std::string& text)
{
    std::vector<bytes> out;
    for (size_t at = 0; at < text.size(); at += chunk_max)
        out.push_back(head + text.substr(at, chunk_max));
    return out;
}

size_t size_of(const std::vector<bytes>& packets)
{
    size_t n = 0;
    for (const bytes& b : packets)
        n += b.size();
    return n;
}

std::string rest_of(parser& r)
{
    const size_t n = r.remaining();
    return std::string(reinterpret_cast<const char*>(r.take(n)), n);
}

} // namespace

bool session_chat::im_send_peer(const std::string& peer_id, const std::string& text)
{
    bytes head;
    msg_put_u8(head, RDDP_chat);
    msg_put_u8(head, chat_message);
    const std::vector<bytes> packets = chat_packets(head, text);
    // Whole or not at all: pieces that went before a refused one would
    // reach the peer as a cut text, and the user's next try would repeat
    // them.
    if (!im_fits_peer(peer_id, text))
        return false;
    bool sent = true;
    for (size_t i = 0; i < packets.size(); i++)
        sent = ctx.tun.p2p().p2p_send(peer_id, packets[i], i + 1 == packets.size(), 1) && sent;
    if (sent)
        im_log_write(ctx.cfg, static_cast<uint32_t>(ctx.loop.now_sec()), '<', text, peer_id, {});
    return sent;
}

bool session_chat::im_fits_peer(const std::string& peer_id, const std::string& text)
{
    bytes head;
    msg_put_u8(head, RDDP_chat);
    msg_put_u8(head, chat_message);
    return ctx.tun.p2p().p2p_fits(peer_id, size_of(chat_packets(head, text)), RDDP_chat);
}

bool session_chat::im_send_network(const std::string& net_id, const std::string& text)
{
    network* n = ctx.ros.find_network(net_id);
    if (!ASSERT(n))
        return false;
    if (!n->rec.online)
        return false;
    bytes head;
    msg_put_u8(head, RDDP_net_chat);
    msg_put_string(head, net_id);
    msg_put_u8(head, chat_message);
    const std::vector<bytes> packets = chat_packets(head, text);
    // The members by client id; a member without a link gets nothing, and
    // one whose tunnel cannot take the whole text now gets none of it.
    const size_t size = size_of(packets);
    std::vector<std::string> to;
    ctx.ros.for_each_member(*n, [&](const member& m) {
        if (ctx.tun.p2p().p2p_fits(m.p->id, size, RDDP_net_chat))
            to.push_back(m.p->id);
    });
    for (size_t i = 0; i < packets.size(); i++)
        for (const std::string& id : to)
            ctx.tun.p2p().p2p_send(id, packets[i], i + 1 == packets.size(), 0);
    im_log_write(ctx.cfg, static_cast<uint32_t>(ctx.loop.now_sec()), '<', text, {}, net_id);
    return true;
}

void session_chat::on_rddp_chat(peer* p, parser& r, uint32_t time)
{
    const uint8_t code = msg_get_u8(r);
    if (code == chat_typing) {
        log_printf("ses: (rddp, chat_typing)\n");
        ctx.clients.ipc_im_typing(p);
        return;
    }
    if (code != chat_message) {
        log_printf("ses: (rddp, type %d ?!)\n", code);
        return;
    }
    im_record rec;
    rec.from = p->id;
    rec.time = time;
    rec.text = rest_of(r);
    // What people write to each other is theirs: the log says how much.
    log_printf("ses: (rddp, chat_message, %zu bytes)\n", rec.text.size());
    ctx.clients.ipc_im_message(nullptr, rec);
    im_log_write(ctx.cfg, time, '>', rec.text, p->id, {});
}

void session_chat::on_rddp_net_chat(peer* p, parser& r, uint32_t time)
{
    const std::string net_id = msg_get_string(r);
    const uint8_t code = msg_get_u8(r);
    network* n = ctx.ros.find_network(net_id);
    if (code != chat_message || !n)
        return;
    // Only a member speaks in a network's chat.
    if (!ctx.ros.find_member(*n, p->id)) {
        log_printf("ses: network chat for [%s] from [%s], not a member, dropped\n", net_id.c_str(), p->id.c_str());
        return;
    }
    im_record rec;
    rec.from = p->id;
    rec.time = time;
    rec.text = rest_of(r);
    ctx.clients.ipc_im_message(n, rec);
    im_log_write(ctx.cfg, time, '>', rec.text, p->id, net_id);
}
