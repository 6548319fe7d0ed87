// Identity and account requests: the nickname, the login password, the
// attachment to an account, the deployment id that the browser login hands
// over, and the proxy password. The server requests themselves are built by
// the session's senders; these handlers read the fields, call them, keep
// the settings and tell the user interfaces. Passwords are never logged, and
// the copies read from a request are wiped once used.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/ipc_handlers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/session/server_session.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace {

constexpr size_t guid_size = 16;

// A request string that holds a password; wiped when the handler returns.
struct secret_text {
    std::string s;
    ~secret_text() { secret_wipe(s); }
};

void on_set_nickname(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string nickname = msg_get_string(p);
    p.expect_end();
    ctx.ses.login().send_nickname(nickname);
    // Answered without waiting for the servers, also while offline.
    bytes m;
    msg_put_u8(m, IPC_set_nickname);
    msg_put_u8(m, IPCR_ok);
    client->send(m);
}

// [type][result][u32 0] for a request that the session's sender refused
// without sending anything.
void answer_now(ipc_peer* client, uint8_t type, uint8_t result)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, result);
    msg_put_u32(m, 0);
    client->send(m);
}

void on_set_pass(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    secret_text pass;
    secret_text current;
    pass.s = msg_get_string(p);
    current.s = msg_get_string(p);
    p.expect_end();
    // Kept in the settings file once the servers take it: one that the
    // file's form cannot hold is refused before they do, or the next start
    // would log in with the old one.
    if (!cfg_secret_storable(pass.s)) {
        log_printf("cfg: set_pass: the password cannot be kept in the settings file (over %zu bytes, or not UTF-8 "
                   "text), refused\n", cfg_secret_max);
        answer_now(client, IPC_set_pass, IPCR_bad_param);
        return;
    }
    // The reply answers the client and, on success, keeps the password.
    uint8_t rc = ctx.ses.dispatch().send_t20_pass(client, pass.s, current.s);
    if (rc != IPCR_ok)
        answer_now(client, IPC_set_pass, rc);
}

void on_cli_attach(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string account = msg_get_string(p);
    bool flag = msg_get_u8(p) != 0;
    p.expect_end();
    uint8_t rc = ctx.ses.dispatch().send_cli_attach(client, account, flag ? 1 : 0);
    if (rc != IPCR_ok)
        answer_now(client, IPC_cli_attach, rc);
}

void on_set_proxy_pass(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    secret_text pass;
    pass.s = msg_get_string(p);
    p.expect_end();
    if (!cfg_secret_storable(pass.s)) {
        log_printf("cfg: set_proxy_pass: the password cannot be kept in the settings file (over %zu bytes, or not "
                   "UTF-8 text), refused\n", cfg_secret_max);
        bytes m;
        msg_put_u8(m, IPC_set_proxy_pass);
        msg_put_u8(m, IPCR_bad_param);
        client->send(m);
        return;
    }
    secret_wipe(ctx.cfg.pxy_pass);
    ctx.cfg.pxy_pass = pass.s;
    // An empty password is not worth keeping in the settings file.
    ctx.cfg.pxy_save = !pass.s.empty();
    bool saved = ctx.cfg.save();
    ctx.ipc.ipc_set_config();
    bytes m;
    msg_put_u8(m, IPC_set_proxy_pass);
    msg_put_u8(m, saved ? IPCR_ok : IPCR_error);
    client->send(m);
}

// Only a text of even length is an id. Its bytes replace the stored ones
// pair by pair, high half first; a character that is not a hexadecimal
// digit ends the parse and makes the id invalid, keeping the bytes parsed
// before it. An odd length is invalid and leaves the stored bytes alone.
bool deploy_id_parse(const std::string& text, std::string& id)
{
    if (text.size() % 2)
        return false;
    id.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        id.push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

void on_deployid(engine_ctx& ctx, ipc_peer* client, parser& p)
{
    std::string text = msg_get_string(p);
    std::string email = msg_get_string(p);
    // Checked here, before anything changes: the dispatcher's own check
    // comes only after the handler, and a malformed request must leave the
    // settings alone.
    p.expect_end();

    engine_config& cfg = ctx.cfg;
    if (!deploy_id_parse(text, cfg.deploy_id)) {
        cfg.deploy_pending = false;
        ctx.ipc.ipc_set_config();
        return;
    }
    cfg.deploy_pending = true;
    ctx.ipc.ipc_set_config();
    cfg.deploy_email = email;

    if (ctx.st.state == STATE_online) {
        cfg.deploy_pending = false;
        bytes m;
        msg_put_u8(m, msg_t21_cli_deploy);
        msg_put_string(m, cfg.deploy_id);
        log_printf("ses: << msg_t21_cli_deploy ..\n");
        ctx.ses.send_server_msg(m, true);
        ctx.ipc.ipc_set_config();
        return;
    }
    if (cfg.deploy_id.size() == guid_size)
        guid_to_text(cfg.deploy_id, cfg.deploy_id_text);
    if (ctx.ses.connmgr_go_online(true))
        ctx.st.status_client = client->id;
}

} // namespace

void ipc_register_account(ipc_table& t)
{
    t.by_type[IPC_set_nickname] = on_set_nickname;
    t.by_type[IPC_set_pass] = on_set_pass;
    t.by_type[IPC_cli_attach] = on_cli_attach;
    t.by_type[IPC_deployid] = on_deployid;
    t.by_type[IPC_set_proxy_pass] = on_set_proxy_pass;
}
