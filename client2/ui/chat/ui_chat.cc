#include "client2/ui/chat/ui_chat.h"

#include "client2/shared/chat_records.h"
#include "client2/ui/model/tray_msg.h"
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

void ui_ipc_send_im_dequeue(ui& u, uint8_t to_network, const std::string& target)
{
    log_printf("ipc: sending im_dequeue, %s\n", target.c_str());
    u.link.send(target_msg(IPC_im_dequeue, to_network, target));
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

void ui_ipc_on_im_dequeue_result(ui& u, parser& p)
{
    chat_answer a(p);
    std::vector<im_record> list;
    if (a.rc == IPCR_ok)
        im_record_list_read(p, list);
    p.expect_end();
    log_printf("ipc: received im_dequeue result, '%s' rc %d\n", a.target.c_str(), a.rc);
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_dequeue(a.to_network, a.target, a.rc, list); });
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

void ui_ipc_on_sm_dequeue_result(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    if (!ASSERT(rc == IPCR_ok && "in sm_dequeue"))
        return;
    std::vector<sm_record> list;
    sm_record_list_read(p, list);
    p.expect_end();
    log_printf("ipc: received sm_dequeue result, count %d\n", int(list.size()));
    ui_broadcast(u, [&](ui_cb* c) { c->on_sm_dequeue(1, list); });
    for (const sm_record& sm : list)
        ui_sm_to_tray(u, sm);
    u.tray.notify_start();
}

void ui_ipc_on_im_message(ui& u, parser& p)
{
    std::string target = msg_get_string(p);
    uint8_t to_network = msg_get_u8(p) ? 1 : 0;
    im_record r;
    im_record_read(p, r);
    p.expect_end();
    log_printf("ipc: received im_message event, from '%s'\n", target.c_str());
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_message(to_network, target, r); });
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
    sm_record sm;
    sm_record_read(p, sm);
    p.expect_end();
    log_printf("ipc: received sm_message event, type %d\n", sm.kind);
    ui_broadcast(u, [&](ui_cb* c) { c->on_sm_message(sm); });
    ui_sm_to_tray(u, sm);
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

bool ui_ipc_carries_chat(const bytes& msg)
{
    return !msg.empty() && (uint8_t(msg[0]) == IPC_ev_im_message || uint8_t(msg[0]) == IPC_im_dequeue);
}

void ui_ipc_offer_chat(ui& u, const bytes& msg)
{
    if (!ui_ipc_carries_chat(msg))
        return;
    uint8_t to_network = 0;
    std::string target;
    std::vector<im_record> list;
    const bool from_engine = uint8_t(msg[0]) == IPC_im_dequeue;
    try {
        parser p(msg);
        msg_get_u8(p);
        if (from_engine) {
            chat_answer a(p);
            if (a.rc != IPCR_ok)
                return;
            to_network = a.to_network;
            target = std::move(a.target);
            im_record_list_read(p, list);
        } else {
            target = msg_get_string(p);
            to_network = msg_get_u8(p) ? 1 : 0;
            im_record r;
            im_record_read(p, r);
            list.push_back(std::move(r));
        }
        p.expect_end();
    } catch (const parser::err&) {
        return;
    } catch (const std::exception&) {
        return;
    }
    if (list.empty())
        return;
    ui_broadcast(u, [&](ui_cb* c) { c->on_im_arrived(to_network, target, list, from_engine); });
}
