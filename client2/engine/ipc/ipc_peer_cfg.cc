// The requests that read and change what the engine keeps per peer: the
// peer's own settings (t2-cfg-<id>) and its stored public key
// (t2-key-<id>). Reading and writing the files is store/peer_files.h's, carrying
// a settings change to a running peer is engine::apply_peer_cfg's; the
// handlers here read the whole request first (a malformed one is dropped by
// the dispatcher before anything is written), order the steps, answer the
// requester and tell the other ready clients.

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/roster/roster.h"

#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/dir_enum.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/secret_record.h"
#include "client2/shared/shared_peer_cfg.h"
#include "common/log.h"
#include "platform/dir_scan.h"

#include <set>
#include <string>

namespace {

constexpr const char* cfg_prefix = "t2-cfg-";
constexpr const char* key_prefix = "t2-key-";

// Ids come from the user interfaces and name files of the configuration
// folder, so one that could name anything else ("../x", "a/b", a control
// byte) is refused before any file is read or written; the answer then
// carries "not found" (3), or for set_vpn_alias "bad parameter" (4), and no
// event goes out. The check logs the refusal.
bool id_names_a_file(const engine_ctx& ctx, const std::string& id)
{
    std::string path;
    return peer_file_path(ctx.cfg, cfg_prefix, id, path);
}

// [type][result][id] and the record `record`, when given. Per-peer
// settings carry the peer's password: with `cfg` that record follows
// instead, written as every message with a password is (secret_record.h).
void answer_id(ipc_peer* client, uint8_t type, uint8_t result, const std::string& id, const bytes& record = {},
               const shared_peer_cfg* cfg = nullptr)
{
    secret_msg m(type);
    msg_put_u8(m.b, result);
    msg_put_string(m.b, id);
    m.b += record;
    if (cfg)
        shared_peer_cfg_write(m.b, *cfg, &m.blanks);
    client->send(m.seal());
}

// An event about one peer to every ready client but the requester, who has
// its answer instead; `record` and `cfg` as for answer_id.
void tell_others(engine_ctx& ctx, ipc_peer* requester, uint8_t type, const std::string& id, const bytes& record = {},
                 const shared_peer_cfg* cfg = nullptr)
{
    secret_msg m(type);
    msg_put_string(m.b, id);
    m.b += record;
    if (cfg)
        shared_peer_cfg_write(m.b, *cfg, &m.blanks);
    ctx.ipc.ipc_send_ready(m.seal(), requester);
}

void tell_others_peer_cfg(engine_ctx& ctx, ipc_peer* requester, const std::string& id, const shared_peer_cfg& r)
{
    tell_others(ctx, requester, IPC_ev_set_peer_cfg, id, {}, &r);
}

peer* find_peer(engine_ctx& ctx, const std::string& id)
{
    return ctx.ros.find_peer(id);
}

// A stored key counts as changed for the tunnel when the key itself or its
// "stored but not trusted" mark differs.
bool key_differs(const peer_key& a, const peer_key& b)
{
    return !(a.key.n == b.key.n) || !(a.key.e == b.key.e) || (a.trust == 1) != (b.trust == 1);
}

void on_get_peer_cfg(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    if (!id_names_a_file(ctx, id)) {
        answer_id(client, IPC_get_peer_cfg, IPCR_not_found, id);
        return;
    }
    shared_peer_cfg r;
    engine_load_peer_pc(ctx.cfg, id, r, true);
    answer_id(client, IPC_get_peer_cfg, IPCR_ok, id, {}, &r);
}

// A record whose password is longer than the peer's file keeps is refused
// with "bad parameter" (4) before anything changes; one whose file cannot
// be written is answered "error" (2), and then the other clients hear
// nothing, as the stored record stands.
void on_set_peer_cfg(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    shared_peer_cfg rec;
    shared_peer_cfg_read(p, rec);
    p.expect_end();
    if (!id_names_a_file(ctx, id)) {
        answer_id(client, IPC_set_peer_cfg, IPCR_not_found, id);
        return;
    }
    if (rec.auth_pass.size() > cfg_sealed_max) {
        log_printf("cfg: set_peer_cfg [%s]: password longer than %zu bytes, refused\n", id.c_str(), cfg_sealed_max);
        answer_id(client, IPC_set_peer_cfg, IPCR_bad_param, id);
        return;
    }
    shared_peer_cfg old;
    engine_load_peer_pc(ctx.cfg, id, old, true);
    if (!engine_save_peer_pc(ctx.cfg, id, rec)) {
        answer_id(client, IPC_set_peer_cfg, IPCR_error, id);
        return;
    }
    answer_id(client, IPC_set_peer_cfg, IPCR_ok, id);
    tell_others_peer_cfg(ctx, client, id, rec);
    shared_peer_cfg now;
    engine_load_peer_pc(ctx.cfg, id, now, true);
    ctx.core.apply_peer_cfg(id, now, old);
}

void on_get_peer_key(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    peer_key k;
    if (!id_names_a_file(ctx, id) || !engine_load_peer_key(ctx.cfg, id, k)) {
        answer_id(client, IPC_get_peer_key, IPCR_not_found, id);
        return;
    }
    bytes rec;
    peer_key_write(rec, k);
    answer_id(client, IPC_get_peer_key, IPCR_ok, id, rec);
}

// Replaces a stored key; it never stores a first one (that is the tunnel
// key exchange's decision), so without a readable key file the answer is
// "not found" and nothing is written. A key file that cannot be written is
// answered "error" (2): the old key stands, so the other clients hear
// nothing and the tunnel keeps what it agreed.
void on_set_peer_key(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    peer_key k;
    peer_key_read(p, k);
    p.expect_end();
    peer_key old;
    if (!id_names_a_file(ctx, id) || !engine_load_peer_key(ctx.cfg, id, old)) {
        answer_id(client, IPC_set_peer_key, IPCR_not_found, id);
        return;
    }
    if (!engine_save_peer_key(ctx.cfg, id, k)) {
        answer_id(client, IPC_set_peer_key, IPCR_error, id);
        return;
    }
    answer_id(client, IPC_set_peer_key, IPCR_ok, id);
    bytes rec;
    peer_key_write(rec, k);
    tell_others(ctx, client, IPC_ev_set_peer_key, id, rec);

    peer* pr = find_peer(ctx, id);
    if (!pr || !key_differs(old, k))
        return;
    // The tunnel was agreed with the old key: negotiate it again.
    ctx.tun.service().rebuild_tunnel(*pr);
}

// A key that is not stored counts as deleted. One whose file stays (it
// cannot be removed) is answered "error" (2), and nobody else hears of it.
void on_del_peer_key(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    p.expect_end();
    if (!id_names_a_file(ctx, id)) {
        answer_id(client, IPC_del_peer_key, IPCR_not_found, id);
        return;
    }
    if (!engine_delete_peer_key(ctx.cfg, id)) {
        answer_id(client, IPC_del_peer_key, IPCR_error, id);
        return;
    }
    answer_id(client, IPC_del_peer_key, IPCR_ok, id);
    tell_others(ctx, client, IPC_ev_del_peer_key, id);
}

// One page of the stored keys' ids. The page is cut from the folder's own
// listing order, and its ids are answered in byte order.
void on_enum_peer_keys(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    uint32_t first = msg_get_u32(p);
    uint32_t count = msg_get_u32(p);
    p.expect_end();
    std::set<std::string> ids;
    if (count > 0) {
        dir_enum e(key_prefix, first, count, &ids);
        dir_scan(ctx.cfg.config_dir, e);
    }
    bytes m;
    msg_put_u8(m, IPC_enum_peer_keys);
    msg_put_u8(m, IPCR_ok);
    msg_put_u32(m, first);
    put_len(m, static_cast<uint32_t>(ids.size()));
    for (const std::string& id : ids)
        msg_put_string(m, id);
    client->send(m);
}

// Sent only by the command-line client, which waits for a get_peer answer:
// hence the answer type 41.
void on_set_vpn_alias(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string id = msg_get_string(p);
    uint32_t alias = msg_get_u32(p);
    p.expect_end();
    peer* pr = id_names_a_file(ctx, id) ? find_peer(ctx, id) : nullptr;
    if (!pr) {
        answer_id(client, IPC_get_peer, IPCR_bad_param, id);
        return;
    }
    shared_peer_cfg old;
    engine_load_peer_pc(ctx.cfg, id, old, true);
    shared_peer_cfg rec = old;
    if (alias) {
        rec.mask |= PCM_alias;
        rec.alias_addr = alias;
    } else {
        rec.mask &= ~PCM_alias;
    }
    // The alias lives in the peer's file: one that cannot be written is
    // not set, and the answer says so.
    if (!engine_save_peer_pc(ctx.cfg, id, rec)) {
        answer_id(client, IPC_get_peer, IPCR_error, id);
        return;
    }
    tell_others_peer_cfg(ctx, client, id, rec);

    ctx.vpn.vpn_info().set_peer_alias(*pr, alias);
    // The answer carries the peer's record, as get_peer's does, even when
    // the alias stayed the same.
    ctx.ros.mark_changed(*pr);
    ctx.ipc.ipc_set_peer(pr, client);
    bytes m;
    msg_put_u8(m, IPC_get_peer);
    msg_put_u8(m, IPCR_ok);
    client->send(m);

    shared_peer_cfg now;
    engine_load_peer_pc(ctx.cfg, id, now, true);
    ctx.core.apply_peer_cfg(id, now, old);
}

} // namespace

void ipc_register_peer_cfg(ipc_table& t)
{
    t.by_type[IPC_get_peer_cfg] = on_get_peer_cfg;
    t.by_type[IPC_set_peer_cfg] = on_set_peer_cfg;
    t.by_type[IPC_get_peer_key] = on_get_peer_key;
    t.by_type[IPC_set_peer_key] = on_set_peer_key;
    t.by_type[IPC_del_peer_key] = on_del_peer_key;
    t.by_type[IPC_enum_peer_keys] = on_enum_peer_keys;
    t.by_type[IPC_set_vpn_alias] = on_set_vpn_alias;
}
