/*
 * Writes the interface's requests to the engine and applies the answers and events that come back.
 * A request is a type byte followed by its fields in a fixed order; records and strings that may
 * hold secrets go through secret_msg and are sealed last. A handler reads its fields in the order
 * they were sent, updates what the interface keeps and then tells the listeners. Peer options are
 * kept in the model and shown before the engine confirms them, so a refusal makes the interface
 * fetch the engine's record again; peer keys are only passed on to the listeners.
 */
#include "client2/ui/model/ui_requests.h"

#include "client2/shared/ipc_types.h"
#include "client2/shared/secret_record.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_model_rw.h"
#include "common/log.h"

namespace {

// get_t2_info's argument: the information of an unmanaged client.
constexpr uint8_t t2_info_code = 147;
// Core.Bits that choose the IPv6 mode.
constexpr uint32_t ipv6_mode_bits = 0x20 | 0x80;

// The common start of the requests about one id; a caller appends any further fields behind it, so
// the id always comes directly after the type.
bytes with_id(uint8_t type, const std::string& id)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_string(m, id);
    return m;
}

} // namespace

void ui_ipc_send_get_peer_cfg(ui& u, const std::string& peer_id)
{
    log_printf("ipc: sending get_peer_cfg, %s\n", peer_id.c_str());
    u.link.send(with_id(IPC_get_peer_cfg, peer_id));
}

void ui_ipc_send_set_peer_cfg(ui& u, const std::string& peer_id, const shared_peer_cfg& pc_in)
{
    // The options must already be in the model, from an answer or an event; otherwise nothing is
    // stored, sent or broadcast.
    shared_peer_cfg* pc = ui_peer_pc_get(u, peer_id, false);
    if (!ASSERT(pc))
        return;
    *pc = pc_in;
    // seal makes the bytes that are sent, so every field has to be written before it.
    secret_msg m(IPC_set_peer_cfg);
    msg_put_string(m.b, peer_id);
    shared_peer_cfg_write(m.b, *pc, &m.blanks);
    log_printf("ipc: sending set_peer_cfg, %s\n", peer_id.c_str());
    u.link.send(m.seal());
    ui_broadcast_peer_cfg(u, peer_id);
}

void ui_ipc_send_get_peer_key(ui& u, const std::string& peer_id)
{
    log_printf("ipc: sending get_peer_key, %s\n", peer_id.c_str());
    u.link.send(with_id(IPC_get_peer_key, peer_id));
}

void ui_ipc_send_set_peer_key(ui& u, const std::string& peer_id, const peer_key& key)
{
    log_printf("ipc: sending set_peer_key, %s\n", peer_id.c_str());
    bytes m = with_id(IPC_set_peer_key, peer_id);
    peer_key_write(m, key);
    u.link.send(m);
}

void ui_ipc_send_del_peer_key(ui& u, const std::string& peer_id)
{
    log_printf("ipc: sending del_peer_key, %s\n", peer_id.c_str());
    u.link.send(with_id(IPC_del_peer_key, peer_id));
}

void ui_ipc_send_remote_test_start(ui& u, const std::string& peer_id, uint16_t version)
{
    // with_id does not fit here, because the version stands between the type and the peer id. The
    // last string is always sent empty.
    bytes m;
    msg_put_u8(m, IPC_remote_test_start);
    msg_put_u16(m, version);
    msg_put_string(m, peer_id);
    msg_put_string(m, "");
    log_printf("ipc: sending remote test start, [%hu]\n", version);
    u.link.send(m);
}

void ui_ipc_send_enum_peer_keys(ui& u, uint32_t first, uint32_t count)
{
    // Asks for a part of the key list; the answer repeats `first` but not `count`, so `first` is
    // what tells a listener which part it got.
    log_printf("ipc: sending enum_peer_keys, %u\n", first);
    bytes m;
    msg_put_u8(m, IPC_enum_peer_keys);
    msg_put_u32(m, first);
    msg_put_u32(m, count);
    u.link.send(m);
}

void ui_ipc_send_set_config(ui& u)
{
    log_printf("ipc: sending set_config\n");
    secret_msg m(IPC_set_config);
    shared_config_write(m.b, u.cfg, &m.blanks);
    u.link.send(m.seal());
}

void ui_ipc_send_set_config_for_login(ui& u)
{
    log_printf("ipc: sending set_config for a login\n");
    secret_msg m(IPC_set_config);
    shared_config_write(m.b, u.cfg, &m.blanks);
    // The same record as in ui_ipc_send_set_config with one more byte behind it, which is all that
    // marks the login; it must follow the record and precede the seal.
    msg_put_u8(m.b, IPC_config_for_login);
    u.link.send(m.seal());
}

void ui_ipc_send_update_get_version(ui& u)
{
    log_printf("ipc: sending update_get_version\n");
    // A request without fields is a single byte, its type.
    u.link.send(bytes(1, char(IPC_update_get_version)));
}

void ui_ipc_send_update_get_package(ui& u)
{
    log_printf("ipc: sending update_get_package\n");
    u.link.send(bytes(1, char(IPC_update_get_package)));
}

void ui_ipc_send_get_t2_info(ui& u)
{
    log_printf("ipc: sending get_t2_info(%d)\n", t2_info_code);
    bytes m;
    msg_put_u8(m, IPC_get_t2_info);
    msg_put_u8(m, t2_info_code);
    u.link.send(m);
}

void ui_ipc_send_cli_attach(ui& u, const std::string& account, uint8_t flag)
{
    log_printf("ipc: sending cli_attach('%s', %d)\n", account.c_str(), flag);
    bytes m = with_id(IPC_cli_attach, account);
    msg_put_u8(m, flag);
    u.link.send(m);
}

void ui_ipc_send_set_pass(ui& u, const std::string& first, const std::string& second)
{
    // The log names only the request, as neither string may appear there.
    log_printf("ipc: sending fn_set_pass\n");
    secret_msg m(IPC_set_pass);
    m.put_secret(first);
    m.put_secret(second);
    u.link.send(m.seal());
}

void ui_ipc_send_req_stats(ui& u, uint8_t on, const std::string& peer_id)
{
    log_printf("ipc: sending fn_req_stats, [%s], %d\n", peer_id.c_str(), on);
    bytes m = with_id(IPC_req_stats, peer_id);
    msg_put_u8(m, on);
    u.link.send(m);
}

void ui_ipc_send_load_ipv6(ui& u)
{
    log_printf("ipc: sending load_ipv6\n");
    u.link.send(bytes(1, char(IPC_load_ipv6)));
}

// The map owns the record and the caller only borrows it. Without `create` the result is null both
// for an unknown id and for an empty slot, so callers must check it; with `create` it is never
// null.
shared_peer_cfg* ui_peer_pc_get(ui& u, const std::string& peer_id, bool create)
{
    auto it = ui_model_rw::peer_pcs(u).find(peer_id);
    if (it != ui_model_rw::peer_pcs(u).end() && it->second)
        return it->second.get();
    if (!create)
        return nullptr;
    // The index operator adds the slot or finds the empty one. A record that exists is never
    // replaced here, so pointers to it, such as a peer's `pc`, stay valid while its contents are
    // overwritten.
    auto& slot = ui_model_rw::peer_pcs(u)[peer_id];
    slot = std::make_unique<shared_peer_cfg>();
    return slot.get();
}

void ui_ipc_on_get_peer_cfg(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    std::string id = msg_get_string(p);
    // The engine sends the record only with a good result; any other
    // result changes nothing anyway.
    shared_peer_cfg rec;
    if (rc == IPCR_ok)
        shared_peer_cfg_read(p, rec);
    // The end is checked before the model is touched, and the record is read into a local first,
    // so the stored options change only after the whole message was read.
    p.expect_end();
    log_printf("ipc: received fn_get_peer_cfg, %d, %s\n", rc, id.c_str());
    // The string literal is always true and only adds text to the assertion; the result code alone
    // decides.
    if (!ASSERT(rc == IPCR_ok && "in fn_get_peer_cfg"))
        return;
    // The record is stored even when the model has no such peer. In that case only the link from
    // the peer is left out, and the listeners are still told.
    shared_peer_cfg* pc = ui_peer_pc_get(u, id, true);
    *pc = rec;
    auto pt = ui_model_rw::peers(u).find(id);
    if (ASSERT(pt != ui_model_rw::peers(u).end() && "in fn_get_peer_cfg"))
        pt->second->pc = pc;
    // The windows that show the options follow the engine's record (also
    // after a refused set_peer_cfg, whose record they showed at once).
    ui_broadcast_peer_cfg(u, id);
}

void ui_ipc_on_set_peer_cfg(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    std::string id = msg_get_string(p);
    log_printf("ipc: received fn_set_peer_cfg, %d, [%s]\n", rc, id.c_str());
    // The model took the sent options before the answer: when the engine
    // refused them or could not save them, its own record replaces them.
    if (rc != IPCR_ok)
        ui_ipc_send_get_peer_cfg(u, id);
    // The listeners hear the result at once; after a refusal the engine's record reaches them
    // later, through ui_ipc_on_get_peer_cfg.
    ui_broadcast(u, [&](ui_cb* c) { c->on_set_peer_cfg_result(rc, id); });
}

void ui_ipc_on_ev_set_peer_cfg(ui& u, parser& p)
{
    std::string id = msg_get_string(p);
    shared_peer_cfg rec;
    shared_peer_cfg_read(p, rec);
    log_printf("ipc: received ev_set_peer_cfg, [%s]\n", id.c_str());
    *ui_peer_pc_get(u, id, true) = rec;
    ui_broadcast_peer_cfg(u, id);
}

void ui_ipc_on_get_peer_key(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    std::string id = msg_get_string(p);
    // The key keeps its default contents unless the result is good. The listeners are called
    // either way, so they must look at `rc` before using it.
    peer_key key;
    if (rc == IPCR_ok)
        peer_key_read(p, key);
    log_printf("ipc: received fn_get_peer_key, %d, %s\n", rc, id.c_str());
    ui_broadcast(u, [&](ui_cb* c) { c->on_get_peer_key(rc, id, key); });
}

namespace {

// The engine answers "not found" (3) for a key file that is gone (another
// client deleted it) and "error" (2) for one it could not write or remove.
// A window may have shown the change before the answer: after an error
// the engine's stored record is asked for, which the windows then show.
void on_key_changed(ui& u, parser& p, const char* what)
{
    uint8_t rc = msg_get_u8(p);
    std::string id = msg_get_string(p);
    log_printf("ipc: received %s, %d, [%s]\n", what, rc, id.c_str());
    // The assertion does not end the handler: an unexpected code is broadcast like the others.
    // "Not found" leads to no new request, since there is no stored key to ask for.
    ASSERT((rc == IPCR_ok || rc == IPCR_error || rc == IPCR_not_found) && "in fn_set_peer_key or fn_del_peer_key");
    if (rc == IPCR_error)
        ui_ipc_send_get_peer_key(u, id);
    ui_broadcast_peer_key(u, rc, id);
}

} // namespace

void ui_ipc_on_set_peer_key(ui& u, parser& p) { on_key_changed(u, p, "fn_set_peer_key"); }

void ui_ipc_on_del_peer_key(ui& u, parser& p) { on_key_changed(u, p, "fn_del_peer_key"); }

void ui_ipc_on_enum_peer_keys(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    uint32_t first = msg_get_u32(p);
    // A set holds each id once and in sorted order, so the order of the message is lost. The
    // listeners are called after a bad result too and get its code.
    std::set<std::string> ids;
    msg_read_string_set(p, ids);
    log_printf("ipc: received fn_enum_peer_keys, %d, %u, %zu\n", rc, first, ids.size());
    ASSERT(rc == IPCR_ok && "in fn_enum_peer_keys");
    ui_broadcast(u, [&](ui_cb* c) { c->on_enum_peer_keys(rc, first, ids); });
}

void ui_ipc_on_ev_set_peer_key(ui& u, parser& p)
{
    // The event carries the whole key, so the listeners can show it without sending a get_peer_key
    // request.
    std::string id = msg_get_string(p);
    peer_key key;
    peer_key_read(p, key);
    log_printf("ipc: received ev_set_peer_key, [%s]\n", id.c_str());
    ui_broadcast(u, [&](ui_cb* c) { c->on_ev_set_peer_key(id, key); });
}

void ui_ipc_on_ev_del_peer_key(ui& u, parser& p)
{
    std::string id = msg_get_string(p);
    log_printf("ipc: received ev_del_peer_key, [%s]\n", id.c_str());
    ui_broadcast(u, [&](ui_cb* c) { c->on_ev_del_peer_key(id); });
}

void ui_ipc_on_load_ipv6(ui& u, parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ipc: received fn_load_ipv6, %d \n", rc);
    if (rc == IPCR_ok) {
        // Only the two mode bits are exchanged. With core bits 0x21 and a waiting choice of 0x80,
        // the mask 0xA0 leaves 0x01 and the result is 0x81. The waiting bits are not masked, so
        // they must hold mode bits only.
        u.cfg.core_bits = (u.cfg.core_bits & ~ipv6_mode_bits) | u.load_ipv6_bits();
        ui_ipc_send_set_config(u);
    }
    // The waiting choice is cleared after either result, but only once it has been used above;
    // otherwise a later answer could apply an old choice. After a failure the core bits stay as
    // they were.
    u.set_load_ipv6_bits(0);
    ui_broadcast(u, [&](ui_cb* c) { c->on_load_ipv6(rc); });
}
