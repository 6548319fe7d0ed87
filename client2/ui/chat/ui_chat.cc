#include "client2/ui/chat/ui_chat.h"

#include "client2/shared/chat_records.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/model/ui.h"
#include "common/log.h"

#include <set>
#include <string>

namespace {

bytes target_msg(uint8_t type, uint8_t to_network, const std::string& target)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, to_network);
    msg_put_string(m, target);
    return m;
}

// The first fields of every chat answer.
struct chat_answer {
    uint8_t rc;
    uint8_t to_network;
    std::string target;

    explicit chat_answer(parser& p)
        : rc(msg_get_u8(p)), to_network(msg_get_u8(p) ? 1 : 0), target(msg_get_string(p))
    {
    }
};

} // namespace

void ui_ipc_send_im_message(ui& u, uint8_t to_network, const std::string& target, const std::string& text)
{
    log_printf("ipc: sending im_message to %s\n", target.c_str());
    bytes m = target_msg(IPC_im_message, to_network, target);
    msg_put_string(m, text);
    u.link.send(m);
}

void ui_ipc_send_im_load_log(ui& u, uint8_t to_network, const std::string& target, uint32_t a, uint32_t b,
                             uint32_t c)
{
    log_printf("ipc: sending im_load_log, %s, %d, %d, %d\n", target.c_str(), a, b, c);
    bytes m = target_msg(IPC_im_load_log, to_network, target);
    msg_put_u32(m, a);
    msg_put_u32(m, b);
    msg_put_u32(m, c);
    u.link.send(m);
}

void ui_ipc_send_im_typing(ui& u, const std::string& peer_id)
{
    log_printf("ipc: sending im_typing, %s\n", peer_id.c_str());
    bytes m;
    msg_put_u8(m, IPC_im_typing);
    msg_put_string(m, peer_id);
    u.link.send(m);
}

void ui_ipc_on_im_message_result(ui& u, parser& p)
{
    chat_answer a(p);
    // A network's text that some members did not get names them.
    std::set<std::string> missed;
    if (!p.at_end())
        msg_read_string_set(p, missed);
    p.expect_end();
    log_printf("ipc: received im_message result, '%s' rc %d, %zu not reached\n", a.target.c_str(), a.rc,
               missed.size());
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_message_result(a.to_network, a.target, a.rc, missed); });
}

void ui_ipc_on_im_load_log_result(ui& u, parser& p)
{
    chat_answer a(p);
    uint32_t first = 0, second = 0;
    std::vector<chat_log_entry> list;
    if (a.rc == IPCR_ok) {
        first = msg_get_u32(p);
        chat_log_list_read(p, list);
        second = msg_get_u32(p);
    }
    p.expect_end();
    log_printf("ipc: received im_load_log result, '%s' rc %d\n", a.target.c_str(), a.rc);
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_load_log(a.to_network, a.target, a.rc, first, list, second); });
}

void ui_ipc_on_im_message(ui& u, parser& p)
{
    const uint64_t run = msg_get_u64(p);
    const uint64_t seq = msg_get_u64(p);
    std::string target = msg_get_string(p);
    uint8_t to_network = msg_get_u8(p) ? 1 : 0;
    im_record r;
    im_record_read(p, r);
    p.expect_end();
    const chat_receipts::verdict v = u.receipts.begin(run, seq, {to_network, target}, u.sta.unread.mark());
    if (v == chat_receipts::verdict::duplicate) {
        log_printf("ipc: received im_message event %llu again, dropped\n", (unsigned long long)seq);
        u.receipts.end();
        return;
    }
    if (v == chat_receipts::verdict::waiting)
        log_printf("ipc: received im_message event %llu, from '%s', left in the engine\n", (unsigned long long)seq,
                   target.c_str());
    else
        log_printf("ipc: received im_message event, from '%s'\n", target.c_str());
    // A line that waits in the engine still reaches the listeners, which
    // took it in when it came (on_im_arrived) and let it go now.
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_message(to_network, target, r); });
    u.receipts.end();
}

void ui_ipc_on_im_typing(ui& u, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    log_printf("ipc: received im_typing event, '%s'\n", id.c_str());
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_typing(id); });
}

void ui_ipc_on_sm_message(ui& u, parser& p)
{
    const uint64_t run = msg_get_u64(p);
    const uint64_t seq = msg_get_u64(p);
    sm_record sm;
    sm_record_read(p, sm);
    p.expect_end();
    const chat_receipts::verdict v = u.receipts.begin(run, seq, {}, u.sta.unread.mark());
    if (v != chat_receipts::verdict::take) {
        log_printf("ipc: received sm_message event %llu, %s\n", (unsigned long long)seq,
                   v == chat_receipts::verdict::duplicate ? "again, dropped" : "left in the engine");
        u.receipts.end();
        return;
    }
    log_printf("ipc: received sm_message event %llu, type %d\n", (unsigned long long)seq, sm.kind);
    ui_broadcast(u, [&](ui_cb* c) { c->on_sm_message(sm); });
    // Kept once in the tray's queue.
    ui_sm_to_tray(u, sm);
    u.receipts.end();
}

void ui_ipc_on_im_receipt_result(ui& u, parser& p)
{
    const uint64_t run = msg_get_u64(p);
    const uint64_t from = msg_get_u64(p);
    p.expect_end();
    log_printf("ipc: the engine sends the lines from %llu again\n", (unsigned long long)from);
    if (run == u.receipts.run())
        u.receipts.resent(from);
}

void ui_chat_receipt(ui& u)
{
    chat_receipts& r = u.receipts;
    if (r.run() == 0)
        return;
    // The mark goes with the write that keeps the turn's lines, ahead of
    // the receipt. When that write fails (a full disk) the lines whose
    // records wait for it stay in the engine, and the next turn (or the
    // timed save) tries again; those before them are kept all the same,
    // shown in a window or on the disk, and are receipted: the mark only
    // drops what the engine sends again, and a line it has let go never
    // comes again, where one shown in an open chat would come back as a
    // new unread message after a kill.
    u.sta.unread.set_mark(r.run(), r.kept());
    uint64_t upto = UINT64_MAX;
    if (u.sta.unread.write_pending() && !u.sta.unread.commit()) {
        const uint64_t unwritten = u.sta.unread.first_unwritten(r.run());
        if (unwritten != 0)
            upto = unwritten - 1;
    }
    if (u.link.state != IPCS_ready)
        return;
    bytes m;
    if (r.receipt(m, false, upto))
        u.link.send(m);
}

void ui_chat_ask_again(ui& u)
{
    chat_receipts& r = u.receipts;
    if (!r.stalled() || u.link.state != IPCS_ready)
        return;
    u.sta.unread.set_mark(r.run(), r.kept());
    if (u.sta.unread.write_pending() && !u.sta.unread.commit())
        return;
    bytes m;
    if (r.receipt(m, true)) {
        log_printf("ipc: asking the engine again for the lines after %llu and those of %zu chats that waited\n",
                   (unsigned long long)r.kept(), r.waiting_chats().size());
        u.link.send(m);
    }
}

void ui_sm_to_tray(ui& u, const sm_record& sm)
{
    tray_msg t = tray_msg_from_sm(sm);
    if (sm.kind == 5) {
        u.tray.remove(t);
        if (sm.a == 0 && sm.b == 0)
            return;
    }
    u.tray.insert(t);
}

bool ui_ipc_carries_chat(const bytes& msg) { return !msg.empty() && uint8_t(msg[0]) == IPC_ev_im_message; }

void ui_ipc_offer_chat(ui& u, const bytes& msg)
{
    if (!ui_ipc_carries_chat(msg))
        return;
    uint8_t to_network = 0;
    std::string target;
    std::vector<im_record> list;
    uint64_t run = 0, seq = 0;
    try {
        parser p(msg);
        msg_get_u8(p);
        run = msg_get_u64(p);
        seq = msg_get_u64(p);
        target = msg_get_string(p);
        to_network = msg_get_u8(p) ? 1 : 0;
        im_record r;
        im_record_read(p, r);
        list.push_back(std::move(r));
        p.expect_end();
    } catch (const parser::err&) {
        return;
    } catch (const std::exception&) {
        return;
    }
    // A line this interface has, or one behind a line not kept, is not
    // taken in: its dispatch drops it.
    if (u.receipts.check(run, seq, {to_network, target}, u.sta.unread.mark()) != chat_receipts::verdict::take)
        return;
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_arrived(to_network, target, list, run, seq); });
}
