// The set_config request: a user interface sends the whole settings record
// back with its changes. The record replaces the engine's settings, the
// change is applied (engine::apply_config), the settings are saved and the
// clients learn the result.

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"

#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/update/update_check.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/session/session_login.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_config.h"
#include "common/log.h"

#include <string>

namespace {

template <typename T>
void keep(T& now, const T& old, const char* key)
{
    if (now == old)
        return;
    log_printf("cfg: set_config may not change %s, kept\n", key);
    now = old;
}

void keep_key(rsa_pubkey& now, const rsa_pubkey& old, const char* key)
{
    if (now.n == old.n && now.e == old.e)
        return;
    log_printf("cfg: set_config may not change %s, kept\n", key);
    now = old;
}

// The record also carries values that a user interface only shows: where
// the engine (running as root) writes its log and chat logs, where it
// fetches updates and the server list, its program version and folder, and
// the keys and the client id that prove who the servers and this client
// are. Taken from a client of the socket they would let it aim the engine's
// files at any path, make it trust other servers or give up the identity
// that its enrolment wrote, so they keep the engine's values; the user
// interface sends them back as it got them.
void keep_engine_values(shared_config& now, const shared_config& old)
{
    keep(now.username, old.username, "Core.Username");
    keep(now.log_file, old.log_file, "Debug.LogFile");
    keep(now.chat_path, old.chat_path, "Chat.Path");
    keep(now.update_url, old.update_url, "Update.Url");
    keep(now.lb_web_url, old.lb_web_url, "Conn.LbWebUrl");
    keep(now.version, old.version, "the program version");
    keep(now.config_dir, old.config_dir, "the configuration folder");
    keep_key(now.client_pub, old.client_pub, "the client key");
    keep_key(now.server_pub, old.server_pub, "the server key");
    keep(now.server_key_hash, old.server_key_hash, "the server key fingerprint");
    // The language goes into the version-check URL as it is.
    std::string language = old.language;
    language_take(language, now.language);
    now.language = language;
}

// Whether a password that the settings file is to keep is one that its
// encrypted form cannot hold (over 239 bytes, or not UTF-8 without a zero
// byte): kept, it would be gone at the next start. One that stands as it
// was is let be.
bool secret_unkept(const std::string& now, bool keep_now, const std::string& old, bool keep_old, const char* key)
{
    if (!keep_now || (keep_old && now == old) || cfg_secret_storable(now))
        return false;
    log_printf("cfg: set_config: %s cannot be kept in the settings file (over %zu bytes, or not UTF-8 text), "
               "refused\n", key, cfg_secret_max);
    return true;
}

// A login or proxy password that is not kept has the same limit, the one
// that the window's edits and the command line's prompts keep: the engine
// takes none that they could not enter. Only its length counts, as the
// settings file's form plays no part for a password it does not keep. One
// that stands is let be.
bool unkept_too_long(const std::string& now, bool keep_now, const std::string& old, const char* key)
{
    if (keep_now || now == old || now.size() <= cfg_secret_max)
        return false;
    log_printf("cfg: set_config: %s is longer than %zu bytes, the most it may have, refused\n", key, cfg_secret_max);
    return true;
}

bool secrets_unkept(const engine_config& now, const engine_config& old)
{
    const bool login = secret_unkept(now.login_pass, now.save_pass, old.login_pass, old.save_pass, "Login.Pass")
        || unkept_too_long(now.login_pass, now.save_pass, old.login_pass, "Login.Pass");
    const bool proxy = secret_unkept(now.pxy_pass, now.pxy_save, old.pxy_pass, old.pxy_save, "Conn.PxyPass")
        || unkept_too_long(now.pxy_pass, now.pxy_save, old.pxy_pass, "Conn.PxyPass");
    const bool peers = secret_unkept(now.peer_defaults.auth_pass, true, old.peer_defaults.auth_pass, true,
                                     "Peer.AuthPass");
    return login || proxy || peers;
}

void refuse_record(engine_ctx& ctx, ipc_peer* client, uint8_t result)
{
    ctx.ipc.ipc_set_config();
    bytes m;
    msg_put_u8(m, IPC_set_config);
    msg_put_u8(m, result);
    client->send(m);
}

// A login prompt's password that waited (for the user, for the engine's
// limit of one change a second from command-line clients) while another
// prompt's login succeeded would take the place of the password that the
// servers have just accepted: the next login would send it, and with
// "Remember login password" on the settings file would keep it. It was
// typed for a login that no longer needs it, so it is not used; the same
// password as the held one changes nothing and is taken with the rest.
// The servers' taking of the held password outlasts a lost connection:
// a prompt's password that waited through the logins that follow it is not
// used either, until the servers refuse the held one or the user logs out.
bool typed_for_a_finished_login(engine_ctx& ctx, uint8_t flags, const engine_config& now, const engine_config& old)
{
    const session_login& login = ctx.ses.login();
    if (!(flags & IPC_config_for_login) || now.login_pass == old.login_pass ||
        !(login.logged_in() || login.held_password_proven()))
        return false;
    log_printf("cfg: set_config: the login password typed for a login came after the engine logged in with the "
               "one it holds, not used\n");
    return true;
}

// A record with a password that the settings file could not keep, or with
// a login or proxy password over its limit, is refused whole with "bad parameter"
// (4), and the requester learns the settings that stand. So is one with a
// login password typed for a login that another login finished meanwhile,
// with IPCR_logged_in. A byte of IPC_config_for_login bits may follow the
// record.
void on_set_config(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    const engine_config old(ctx.cfg);
    engine_config now(ctx.cfg);
    shared_config_read(p, now);
    const uint8_t flags = p.at_end() ? 0 : msg_get_u8(p);
    p.expect_end();
    keep_engine_values(now, old);
    if (secrets_unkept(now, old)) {
        refuse_record(ctx, client, IPCR_bad_param);
        return;
    }
    if (typed_for_a_finished_login(ctx, flags, now, old)) {
        refuse_record(ctx, client, IPCR_logged_in);
        return;
    }
    if (now.login_pass != old.login_pass)
        ctx.ses.login().password_unproven();
    log_printf("cfg: connection mask -> old: %d, new: %d\n", ctx.cfg.conn_mask, now.conn_mask);
    ctx.cfg = now;
    uint8_t result = ctx.core.apply_config(old, true);
    // The identity file is read after the settings at each start and wins:
    // a login password entered after a refusal that went only into the
    // settings would give way to the old one at the next start. The save
    // writes it, and tries again with the settings when it cannot.
    if (ctx.cfg.login_pass != old.login_pass || ctx.cfg.save_pass != old.save_pass)
        ctx.cfg.id_to_write = true;
    // Kept and tried again, but the requester must not be told that a
    // change the next start would not see was applied.
    if (!ctx.cfg.save() && result == IPCR_ok)
        result = IPCR_error;
    if (result == IPCR_ok) {
        ctx.ipc.ipc_set_config(client);
    } else {
        // Part of the change was undone: the requester learns what stands.
        ctx.ipc.ipc_set_state();
        ctx.ipc.ipc_set_config();
    }
    bytes m;
    msg_put_u8(m, IPC_set_config);
    msg_put_u8(m, result);
    client->send(m);
}

} // namespace

void ipc_register_config(ipc_table& t)
{
    t.by_type[IPC_set_config] = on_set_config;
}
