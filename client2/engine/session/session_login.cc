// The login: from a fresh control connection through the key agreement
// (msg_helo), the client's proof (msg_auth) or the enrolment of a new
// installation (msg_enrl), and the discovery message (msg_disc) that tells
// the servers the session's UDP address. The discovery reply (session_msg.cc)
// moves on to the synchronisation (session_sync.cc).
//
// The password method sends the client's proof before the server has proven
// itself: the server's proof only comes in the reply. The protocol leaves no
// other order; a TLS connection with a verified certificate is what keeps a
// false server from collecting proofs.

#include "client2/engine/session/session_login.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/login_proof.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/suite_v4.h"
#include "clisrv/msg_crypto_v4.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "crypto/rsa.h"
#include "platform/socket.h"
#include "stack/io_crypto_pipe.h"

#include <chrono>
#include <thread>

namespace {

// Core.AMN: the installer's first-start marker, and the value that says the
// first-start naming of the adapter is done.
constexpr uint32_t amn_first_start = 3782934;
constexpr uint32_t amn_named = 1796743;
constexpr int amn_tries = 2;
// How often a failed discovery is tried again before the session gives up.
constexpr uint32_t retry_disc_count = 8;
constexpr auto amn_retry_pause = std::chrono::milliseconds(2000);

// Authentication methods of msg_auth.
constexpr uint8_t auth_rsa = 1;
constexpr uint8_t auth_password = 4;

// Bits of msg_disc.
constexpr uint32_t disc_udp_configured = 1;
constexpr uint32_t disc_upnp = 2;
constexpr uint32_t disc_upnp_failed = 4;
constexpr uint32_t disc_tcp_configured = 16;
constexpr uint32_t disc_proxy = 32;

constexpr uint32_t bits_force_password = 0x80000000;
// The server's code for a login it puts off while busy; the session tries
// again by itself.
constexpr uint8_t auth_rc_busy = 248;

} // namespace

session_login::session_login(engine_ctx& ctx) : ctx(ctx), cfg(ctx.cfg), st(ctx.st) {}

session_login::~session_login()
{
    secret_wipe(server_secret);
    forget_proof();
}

bool session_login::auth_uses_rsa() const
{
    return cfg.login_pass.empty() && !(st.bits & bits_force_password);
}

bool session_login::login_password_missing() const
{
    return !st.create_acc && cfg.login_pass.empty() && (st.bits & bits_force_password);
}

bool session_login::logged_in() const
{
    // The accepted step moves on to the UDP set-up in the same turn.
    return st.state >= STATE_udp || ((st.state == STATE_auth || st.state == STATE_enrl) && st.step_done);
}

bool session_login::login_pass_changed_since_proof() const
{
    return proof_method == auth_password && cfg.login_pass != proof_pass.str();
}

void session_login::forget_proof()
{
    proof_method = 0;
    proof_pass.clear();
}

// The account has one login password, and the server has just proven that
// it is the one this proof was made with: another that a client handed
// over while the answer was on its way (a second prompt of the command
// line, asked at the same moment) is not it, and kept it would go out with
// the next login, which the server could only refuse. The proven one stays
// and the clients learn it from the settings record. One that a client
// emptied stays empty: the user had the engine forget it.
void session_login::keep_proven_password()
{
    if (cfg.login_pass.empty() || !login_pass_changed_since_proof())
        return;
    log_printf("ses: the login password handed over while the login waited for its answer is not the one that "
               "the server accepted, which stays\n");
    secret_assign(cfg.login_pass, proof_pass.str());
    // The identity file is read after the settings at a start and wins, as
    // for a password that a client sets (ipc_config.cc).
    cfg.id_to_write = true;
    cfg.save();
    ctx.clients.ipc_set_config();
}

void session_login::on_control_connected()
{
    ASSERT(st.state == STATE_conn);
    log_printf("ses: connection is established\n");
    ctx.ses.set_state(STATE_conn, true);
    if (!ctx.ses.conn().read_local_address()) {
        ctx.ses.fail_session(ESRC_local_addr, 0, 3, false);
        return;
    }
    send_msg_helo();
}

void session_login::send_msg_helo()
{
    // TLS and proxy connections made their agreement while they were set
    // up; a native one starts afresh on every connection.
    if (ctx.ses.conn().native() || !suite)
        suite = suite_v4_create();
    forget_proof();
    log_printf("ses: << msg_helo ..\n");
    bytes m;
    msg_put_u8(m, msg_helo);
    msg_put_u8(m, login_protocol_version);
    msg_put_string(m, cfg.server_key_hash);
    msg_put_string(m, suite->nx);
    bn_write(m, suite->gx);
    ctx.ses.set_state(STATE_helo, false);
    ctx.ses.send_server_msg(m, false);
}

void session_login::on_msg_helo(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    log_printf("ses: >> msg_helo, rc %d\n", rc);
    if (rc != 1) {
        st.server_code = rc;
        ctx.ses.fail_session(ESRC_helo, rc, 4, false);
        return;
    }
    suite->ny = msg_get_string(p);
    bn_read(p, suite->gy);
    p.expect_end();
    // A public value that yields no shared secret is as unusable as a
    // message cut short.
    if (!suite->derive_keys(false))
        throw parser::err();
    st.conn.last = st.conn.type;
    st.save();
    ctx.ses.set_state(STATE_helo, true);
    if (ctx.ses.conn().native()) {
        auto mc = std::make_unique<msg_crypto_v4>();
        if (!mc->set_keys(suite->km, false))
            throw parser::err();
        ctx.ses.conn().protect(std::move(mc));
    }
    if (st.create_acc)
        send_msg_enrl();
    else
        send_msg_auth();
}

void session_login::send_msg_auth()
{
    // The login password went while the connection was made (a client's
    // settings record): a proof of no password could only be refused, so
    // the session ends offline, waiting for the user's as after a start.
    if (login_password_missing()) {
        log_printf("ses: the login password is not kept, the login waits for the user's\n");
        ctx.ses.go_offline();
        ctx.ses.release_conn_mgr();
        return;
    }
    forget_proof();
    bytes dc = login_digest(*suite, true);
    bytes proof;
    uint8_t method;
    if (auth_uses_rsa()) {
        if (!rsa_sign(cfg.client_priv, dc, proof)) {
            ctx.ses.fail_session(ESRC_rsa_sign, 0, 11, false);
            return;
        }
        method = auth_rsa;
        proof_method = auth_rsa;
        log_printf("ses: << msg_auth.rsa ..\n");
    } else {
        proof = login_pass_proof(cfg.login_pass, dc);
        method = auth_password;
        proof_method = auth_password;
        proof_pass = cfg.login_pass;
        log_printf("ses: << msg_auth.pwd ..\n");
        secret_wipe(server_secret);
        server_secret.clear();
    }
    bytes m;
    msg_put_u8(m, msg_auth);
    msg_put_string(m, cfg.username);
    msg_put_u8(m, method);
    msg_put_string(m, proof);
    msg_put_string(m, ctx.core.version_tag());
    msg_put_string(m, std::string());
    msg_put_string(m, cfg.language);
    ctx.ses.set_state(STATE_auth, false);
    ctx.ses.send_server_msg(m, false);
    secret_wipe(proof);
    secret_wipe(m);
}

void session_login::on_msg_auth(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    log_printf("ses: >> msg_auth, %d\n", rc);
    if (rc != 1) {
        if (!server_secret.empty()) {
            secret_wipe(server_secret);
            server_secret.clear();
            send_msg_auth();
            return;
        }
        // A password that a client handed over while this answer was on
        // its way (the command line's prompt after an earlier refusal)
        // waited for it and was never sent: the refusal is not about it,
        // and the user asked for a login with it. It goes out next, on the
        // same connection, as the servers take a second proof. A login put
        // off as busy refused nothing; its next try takes the new one by
        // itself.
        if (rc != auth_rc_busy && !cfg.login_pass.empty() && login_pass_changed_since_proof()) {
            log_printf("ses: the login password changed while its login waited for the answer, sent again with "
                       "the new one\n");
            send_msg_auth();
            return;
        }
        st.server_code = rc;
        if (rc != auth_rc_busy && !login_pass_changed_since_proof())
            password_unproven();
        drop_refused_password(rc);
        forget_proof();
        ctx.ses.fail_session(ESRC_auth, 0, 8, false);
        return;
    }
    bytes proof = msg_get_string(p);
    uint32_t sid = msg_get_u32(p);
    p.expect_end();
    suite->sid = sid;
    bytes ds = login_digest(*suite, false);
    // The server's proof is checked by the method and with the password
    // that this client's proof was made with: a password that a client
    // handed over since is not the one that the server has just taken.
    if (proof_method == auth_rsa) {
        if (!rsa_verify(cfg.server_pub, proof, ds)) {
            forget_proof();
            ctx.ses.fail_session(ESRC_auth, 3, 5, false);
            return;
        }
    } else {
        bytes expected;
        if (proof_method == auth_password)
            expected = login_pass_proof(proof_pass, ds);
        const bool proven = !expected.empty() && login_proof_equal(proof, expected);
        secret_wipe(expected);
        if (!proven) {
            forget_proof();
            ctx.ses.fail_session(ESRC_auth, 1, 5, false);
            return;
        }
        keep_proven_password();
        if (proof_method == auth_password)
            password_proven();
    }
    forget_proof();
    ctx.ses.set_state(STATE_auth, true);
    setup_udp();
}

// A login password that the user entered but did not have kept
// ("Remember login password" off) lives only here: held on after a
// refusal, it would go out again with every later login, each one refused,
// and a client that sees a password would not ask for another. Dropped,
// the engine waits for the user's as after a start without it; the
// clients learn it from the settings record, and the state record says
// that it was refused. A kept one stays, as the settings file keeps it:
// the user interfaces ask for another after a refusal. A login put off as
// busy refused nothing. Only the password that the refused proof was made
// with goes: one that a client set since is the user's newer one.
void session_login::drop_refused_password(uint8_t rc)
{
    if (rc == auth_rc_busy || cfg.save_pass || cfg.login_pass.empty() || !(st.bits & bits_force_password))
        return;
    if (proof_method != auth_password || login_pass_changed_since_proof())
        return;
    log_printf("ses: the login password was refused and is not kept, dropped\n");
    secret_wipe(cfg.login_pass);
    cfg.login_pass.clear();
    ctx.clients.ipc_set_config();
}

void session_login::name_adapter_first_time()
{
    if (cfg.amn != amn_first_start)
        return;
    log_printf("amn: first time start\n");
    for (int attempt = 1; attempt <= amn_tries; attempt++) {
        bool named = ctx.adp.ensure_tapdev_name();
        log_printf("amn: res: [%d], try: [%d]\n", named ? 1 : 0, attempt);
        if (named) {
            if (vpn_domain* d = ctx.vpn.find(vpn_default_domain)) {
                ctx.vpn.disable(d);
                ctx.vpn.enable_vpn_domains();
                cfg.amn = amn_named;
                cfg.save();
            }
            return;
        }
        std::this_thread::sleep_for(amn_retry_pause);
    }
}

void session_login::send_msg_enrl()
{
    name_adapter_first_time();
    log_printf("ses: << msg_enrl ..\n");
    bytes m;
    msg_put_u8(m, msg_enrl);
    msg_put_u8(m, 0);
    bn_write(m, bignum());
    bn_write(m, bignum());
    msg_put_string(m, std::string());
    msg_put_string(m, ctx.core.version_tag());
    msg_put_string(m, std::string());
    msg_put_string(m, cfg.language);
    msg_put_string(m, std::string());
    ctx.ses.set_state(STATE_enrl, false);
    ctx.ses.send_server_msg(m, false);
}

void session_login::on_msg_enrl(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    if (rc != 1) {
        log_printf("ses: >> msg_enrl, %d\n", rc);
        st.server_code = rc;
        ctx.ses.fail_session(ESRC_enrl, rc, 4, false);
        return;
    }
    // Read into temporaries: the account's identity changes only once the
    // server has proven that it is the one that made it.
    std::string id = msg_get_string(p);
    bytes signature = msg_get_string(p);
    uint32_t sid = msg_get_u32(p);
    std::string pass = msg_get_string(p);
    struct wipe_on_exit {
        std::string& s;
        ~wipe_on_exit() { secret_wipe(s); }
    } wipe{pass};
    p.expect_end();
    suite->sid = sid;
    if (!rsa_verify(cfg.server_pub, signature, login_digest(*suite, false))) {
        log_printf("ses: >> msg_enrl, %d, bad signature\n", rc);
        ctx.ses.fail_session(ESRC_enrl, 0, 5, false);
        return;
    }
    log_printf("ses: >> msg_enrl, %d [%s]\n", rc, id.c_str());
    secret_wipe(cfg.login_pass);
    cfg.login_pass = pass;
    password_proven();
    cfg.save_pass = true;
    cfg.username = id;
    cfg.create_id();
    cfg.save();
    st.create_acc = false;
    // The account lives in the identity file. One that a full disk kept out
    // is tried again by every save and the retry timer; until then the
    // state says so to the user interfaces, since a stop would lose it.
    if (cfg.id_to_write) {
        log_printf("ses: the new account %s is not saved yet, written as soon as the folder takes it\n", id.c_str());
        st.status |= STATUS_account_unsaved;
    }
    st.save();
    ctx.clients.ipc_set_config();
    ctx.ses.set_state(STATE_enrl, true);
    setup_udp();
}

void session_login::send_msg_disc()
{
    log_printf("ses: << msg_disc ..\n");
    ctx.ses.start_keepalives();
    uint32_t flags = 0;
    if (cfg.udp_addr || cfg.udp_port)
        flags |= disc_udp_configured;
    if (upnp_active)
        flags |= disc_upnp;
    if (upnp_result != 0)
        flags |= disc_upnp_failed;
    if (cfg.tcp_addr || cfg.tcp_port)
        flags |= disc_tcp_configured;
    if (st.conn.type == CONN_proxy)
        flags |= disc_proxy;
    const udp_sock* sock = ctx.tun.current_udp_socket();
    bytes m;
    msg_put_u8(m, msg_disc);
    msg_put_u32(m, sock ? sock->ip() : 0);
    msg_put_u16(m, sock ? sock->port() : 0);
    msg_put_u32(m, 0);
    msg_put_u16(m, 0);
    msg_put_u32(m, flags);
    ctx.ses.set_state(STATE_disc, false);
    ctx.ses.send_server_msg(m, false);
}

void session_login::on_msg_disc(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_disc, %d\n", rc);
    switch (rc) {
    case 1:
        st.retry_disc = retry_disc_count;
        ctx.ses.set_state(STATE_disc, true);
        ctx.ses.poll_logon();
        send_msg_sync();
        return;
    case 128:
        setup_udp();
        return;
    case 129:
        if (st.retry_disc > 0) {
            log_printf("ses: disc failed, but retry_disc is %d\n", st.retry_disc);
            st.retry_disc--;
            ctx.ses.go_online(st.reconnect);
            return;
        }
        break;
    default:
        break;
    }
    ctx.ses.fail_session(ESRC_disc, rc, 10, false);
}

void session_login::on_msg_secret(parser& p)
{
    std::string secret = msg_get_string(p);
    p.expect_end();
    secret_wipe(server_secret);
    server_secret = std::move(secret);
    log_printf("ses: >> msg_secret\n");
}

void session_login::on_msg_t21_set_hostname(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    log_printf("ses: >> msg_t21_set_hostname, %d\n", rc);
    if (rc == 248)
        return;
    st.host_sent = pending_host;
    pending_host.clear();
    st.save();
}
