// Chat and system-message requests: sending a chat text to a peer or a
// network, the typing notice, the receipt of the chat lines and system
// messages that a user interface kept (chat_outbox.h), and reading a page
// of a chat log. The chat transport belongs to the server session; these
// handlers pick the target, call it and shape the answers. All are
// answered at once except im_typing and im_receipt, which never are, and
// im_message, answered once the peer's engine has answered.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/chat_log.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The chat packet that tells a peer that the user is typing.
const bytes typing_packet("\x01\x01", 2);

// [type][result][kind][target id], the start of every chat answer.
bytes chat_answer(uint8_t type, uint8_t result, bool to_network, const std::string& id)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    msg_put_u8(m, to_network ? 1 : 0);
    msg_put_string(m, id);
    return m;
}

peer* find_peer(engine_ctx& ctx, const std::string& id)
{
    return ctx.ros.find_peer(id);
}

void on_im_message(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    bool to_network = msg_get_u8(p) != 0;
    std::string id = msg_get_string(p);
    std::string text = msg_get_string(p);
    p.expect_end();

    // A text that went is answered once the peer's engine (or each
    // member's) has said whether it kept it, to the client that sent it if
    // it is still there; the members it did not reach follow a network's
    // answer.
    const uint32_t client_id = client->id;
    auto answer = [&ctx, client_id, to_network, id](uint8_t result, const std::vector<std::string>& missed) {
        ipc_peer* c = ctx.clients.find_client(client_id);
        if (!c)
            return;
        bytes m = chat_answer(IPC_im_message, result, to_network, id);
        if (!missed.empty())
            msg_write_string_set(m, std::set<std::string>(missed.begin(), missed.end()));
        c->send(m);
    };
    uint8_t result = IPCR_ok;
    if (text.size() > chat_text_max) {
        // The user interface refuses it first: another client is told so.
        log_printf("ses: chat text of %zu bytes refused, over %zu\n", text.size(), chat_text_max);
        result = IPCR_too_long;
    } else if (to_network) {
        if (!ctx.ros.find_network(id))
            result = IPCR_not_found;
        else if (ctx.ses.chat().im_send_network(id, text, answer))
            return;
        else
            result = IPCR_not_sent;
    } else {
        if (!find_peer(ctx, id))
            result = IPCR_not_found;
        else if (!ctx.ses.chat().im_fits_peer(id, text))
            result = IPCR_busy; // the tunnel still carries earlier texts
        else if (ctx.ses.chat().im_send_peer(id, text, answer))
            return;
        else
            result = IPCR_not_sent;
    }
    client->send(chat_answer(IPC_im_message, result, to_network, id));
}

void on_im_typing(engine_ctx& ctx, ipc_peer*, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    // A peer without a link simply gets nothing: typing is only a hint.
    ctx.tun.p2p().p2p_send(id, typing_packet, 1, 0);
}

void on_im_receipt(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    const uint64_t run_id = msg_get_u64(p);
    const uint64_t through = msg_get_u64(p);
    const uint8_t flags = msg_get_u8(p);
    // The chats whose lines from a number on the interface could not keep.
    std::vector<chat_outbox::not_kept> waiting;
    if (!p.at_end()) {
        const uint32_t count = get_len(p);
        std::set<std::pair<uint8_t, std::string>> named;
        for (uint32_t i = 0; i < count; i++) {
            chat_outbox::not_kept w;
            w.to_network = msg_get_u8(p) ? 1 : 0;
            w.target = msg_get_string(p);
            w.from = msg_get_u64(p);
            // One chat waits from one number.
            if (!named.emplace(w.to_network, w.target).second) {
                log_printf("ipc: client %u sent a receipt naming the chat [%s] twice, refused\n", client->id,
                           w.target.c_str());
                throw parser::err{};
            }
            waiting.push_back(std::move(w));
        }
    }
    p.expect_end();
    // The command-line client is written no lines: it has none to keep.
    if (client->is_cli())
        return;
    ctx.ipc.take_receipt(client, run_id, through, (flags & IPC_receipt_resend) != 0, waiting);
}

void on_im_load_log(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    bool to_network = msg_get_u8(p) != 0;
    std::string id = msg_get_string(p);
    uint32_t skip = msg_get_u32(p);
    uint32_t count = msg_get_u32(p);
    uint32_t offset = msg_get_u32(p);
    p.expect_end();

    std::vector<chat_log_entry> entries;
    int error = 0;
    if (!im_log_load(ctx.cfg, to_network, id, skip, count, offset, entries, &error)) {
        // A log that was never kept is "not found"; a log that is there and
        // cannot be read is said apart, so the reader can say why.
        uint8_t result = IPCR_error;
        if (error == ENOENT)
            result = IPCR_not_found;
        else if (error == EACCES || error == EPERM)
            result = IPCR_denied;
        else if (error == EINVAL)
            result = IPCR_bad_param;
        if (result != IPCR_not_found)
            log_printf("ses: chat log not readable: %s\n", strerror(error));
        client->send(chat_answer(IPC_im_load_log, result, to_network, id));
        return;
    }
    bytes m = chat_answer(IPC_im_load_log, IPCR_ok, to_network, id);
    msg_put_u32(m, skip);
    chat_log_list_write(m, entries);
    msg_put_u32(m, offset);
    if (m.size() > ipc_message_max(ctx.cfg.ipc_io_buff)) {
        // Long texts of the log that do not fit one frame together: the
        // reader is told that the page failed, never left waiting.
        log_printf("ses: chat log page of %zu bytes refused, over the link's limit\n", m.size());
        client->send(chat_answer(IPC_im_load_log, IPCR_error, to_network, id));
        return;
    }
    client->send(m);
}

} // namespace

void ipc_register_chat(ipc_table& t)
{
    t.by_type[IPC_im_message] = on_im_message;
    t.by_type[IPC_im_typing] = on_im_typing;
    t.by_type[IPC_im_receipt] = on_im_receipt;
    t.by_type[IPC_im_load_log] = on_im_load_log;
}
