/*
 * Answers a client's login messages from a per-connection session that fills up in order: the
 * hello creates the suite, the proof or the enrolment then sets the account name, and the later
 * sync, info and set messages look the account up by that name. Proof and enrolment are refused
 * while there is no suite. A field that does not parse throws, and handle() turns that into a log
 * line without an answer. The accounts are shared by the sessions, so a nickname set on one
 * connection shows in the information another one asks for.
 */
#include "testserver/ts_login.h"

#include "client2/shared/login_proof.h"
#include "client2/shared/server_msg_types.h"
#include "clisrv/msg_crypto_v4.h"
#include "common/log.h"
#include "crypto/random.h"
#include "testserver/test_server.h"

namespace {

constexpr uint8_t item_nick = 0x41;
constexpr uint8_t item_bits = 0x42;
constexpr uint8_t item_vip = 0x92;
// What every client of this server understands: the VPN payload with its
// link and network codes, and the current tunnel format.
constexpr uint32_t peer_bits = 0x100000 | 0x20000000;
constexpr uint32_t mobile_bit = 0x8;
constexpr uint8_t method_rsa = 1;
constexpr uint8_t method_password = 4;
constexpr uint32_t sync_prefix = 0x07000000;

uint32_t random_u32()
{
    uint32_t v = 0;
    random_bytes(&v, sizeof v);
    return v;
}

bytes reply(uint8_t type, uint8_t rc)
{
    bytes m;
    msg_put_u8(m, type);
    msg_put_u8(m, rc);
    return m;
}

} // namespace

// Made on first use and kept, so later signatures come from the same key.
const ts_server_key& ts_login::key()
{
    if (!key_)
        key_ = ts_server_key_make();
    return *key_;
}

bool ts_login::handle(ts_conn& conn, const ts_received& msg)
{
    if (msg.payload.empty())
        return false;
    // A connection's first message makes an empty session, even if handle() then declines the
    // message; account_of() and suite_of() read it as empty and null until the login fills it.
    session& s = sessions_[conn.id];
    parser p(msg.payload);
    p.take(1);
    try {
        switch (msg.type()) {
        case msg_helo:
            on_helo(conn, s, p);
            return true;
        case msg_auth:
            on_auth(conn, s, p);
            return true;
        case msg_enrl:
            on_enrl(conn, s);
            return true;
        case msg_disc:
            conn.send(reply(msg_disc, ts_rc_ok));
            return true;
        case msg_sync:
            on_sync(conn, s);
            return true;
        case msg_t2_info:
            on_info(conn, s, p);
            return true;
        case msg_set:
            on_set(s, p);
            return true;
        case msg_t21_cli_deploy:
        case msg_t21_set_hostname:
            conn.send(reply(msg.type(), ts_rc_ok));
            return true;
        case msg_t21_set_guid: {
            bytes m = reply(msg_t21_set_guid, ts_rc_ok);
            std::string guid;
            random_string(guid, 16);
            msg_put_string(m, guid);
            conn.send(m);
            return true;
        }
        case msg_logout:
        case msg_keepalive:
        case msg_logon_event:
            return true;
        default:
            return false;
        }
    } catch (const parser::err&) {
        log_printf("tsv: [%u] malformed %u, not answered\n", conn.id, msg.type());
        return true;
    }
}

// Each hello replaces the suite, and with it the keys of an earlier one. The suite must know the
// client's nonce and public value before derive_keys() runs.
void ts_login::on_helo(ts_conn& conn, session& s, parser& p)
{
    uint8_t version = msg_get_u8(p);
    msg_get_string(p); // the fingerprint of the key the client expects
    s.suite = suite_v4_create();
    s.suite->initiator = false;
    s.suite->ny = msg_get_string(p);
    bn_read(p, s.suite->gy);
    p.expect_end();
    if (version != login_protocol_version || !s.suite->derive_keys(false)) {
        conn.send(reply(msg_helo, ts_rc_bad_hello));
        return;
    }
    bytes m = reply(msg_helo, ts_rc_ok);
    msg_put_string(m, s.suite->nx);
    bn_write(m, s.suite->gx);
    conn.send(m);
    // The reply above leaves before protect(), because the client needs the nonce and public value
    // in it to derive the keys. A TLS connection gets no second layer.
    if (conn.kind != ts_kind::tls) {
        auto mc = std::make_unique<msg_crypto_v4>();
        mc->set_keys(s.suite->km, false);
        conn.protect(std::move(mc));
    }
}

// An unknown id, a missing hello, an unlisted method and a wrong proof all end in the same
// refusal; the log line does not tell them apart either. Past that check both the account and the
// suite are non-null.
void ts_login::on_auth(ts_conn& conn, session& s, parser& p)
{
    std::string id = msg_get_string(p);
    uint8_t method = msg_get_u8(p);
    bytes proof = msg_get_string(p);
    msg_get_string(p); // version tag
    msg_get_string(p);
    msg_get_string(p); // language
    p.expect_end();
    ts_account* a = accounts.find(id);
    bool ok = false;
    if (a && s.suite) {
        bytes dc = login_digest(*s.suite, false);
        // The signature method needs an account with a public key: a zero modulus is refused
        // before rsa_verify() sees it.
        if (method == method_password)
            ok = login_proof_equal(proof, login_pass_proof(a->pass, dc));
        else if (method == method_rsa)
            ok = !a->client_pub.n.is_zero() && rsa_verify(a->client_pub, proof, dc);
    }
    log_printf("tsv: [%u] auth [%s] method %u: %s\n", conn.id, id.c_str(), method, ok ? "ok" : "refused");
    if (!ok) {
        conn.send(reply(msg_auth, ts_rc_refused));
        return;
    }
    s.account = id;
    s.suite->sid = random_u32();
    bytes ds = login_digest(*s.suite, true);
    // The server proves itself by the client's method, over the second digest (flag true) rather
    // than the one the client's proof covered.
    bytes server_proof;
    if (method == method_password)
        server_proof = login_pass_proof(a->pass, ds);
    else
        rsa_sign(key().priv, ds, server_proof);
    bytes m = reply(msg_auth, ts_rc_ok);
    msg_put_string(m, server_proof);
    msg_put_u32(m, s.suite->sid);
    conn.send(m);
}

// Enrolment logs the connection in at once: the session gets the new account's id without a
// separate proof. The reply carries the password, which on_auth() accepts on a later connection.
void ts_login::on_enrl(ts_conn& conn, session& s)
{
    if (!s.suite) {
        conn.send(reply(msg_enrl, ts_rc_refused));
        return;
    }
    ts_account& a = accounts.enrol();
    s.account = a.id;
    s.suite->sid = random_u32();
    bytes signature;
    rsa_sign(key().priv, login_digest(*s.suite, true), signature);
    log_printf("tsv: [%u] enrolled [%s]\n", conn.id, a.id.c_str());
    bytes m = reply(msg_enrl, ts_rc_ok);
    msg_put_string(m, a.id);
    msg_put_string(m, signature);
    msg_put_u32(m, s.suite->sid);
    msg_put_string(m, a.pass);
    conn.send(m);
}

void ts_login::on_sync(ts_conn& conn, session& s)
{
    // Without an account the reply still goes out, with both bit fields 0, and no information
    // message follows.
    const ts_account* a = accounts.find(s.account);
    bytes m = reply(msg_sync, ts_rc_ok);
    msg_put_u32(m, a ? a->bits : 0);
    msg_put_u32(m, 0);
    msg_put_u32(m, 0);
    msg_put_string(m, std::string());
    msg_put_u32(m, a ? a->bits2 : 0);
    msg_put_u32(m, sync_prefix);
    msg_put_u64(m, 0);
    conn.send(m);
    // The servers tell a client its own address and bits once it is in
    // sync, and again whenever they change (info_of).
    if (a)
        conn.send(info_of(*a, a->id));
}

// Example: an account with bits 0x20 reads 0x20 to itself and 0x20100020 to another client; one
// with bits 0x8 reads 0x8 to both.
bytes ts_login::info_of(const ts_account& a, const std::string& asker)
{
    bytes m;
    msg_put_u8(m, msg_t2_info);
    msg_put_string(m, a.id);
    msg_put_u8(m, ts_rc_ok);
    msg_put_u8(m, item_nick);
    msg_put_string(m, a.nickname);
    // About the asking client its account bits; about another client
    // the peer bits, which carry that account's IPv4 and IPv6 bits. A
    // mobile client (0x8) speaks no tunnel format.
    msg_put_u8(m, item_bits);
    const bool plain = a.id == asker || (a.bits & mobile_bit);
    msg_put_u32(m, plain ? a.bits : a.bits | peer_bits);
    msg_put_u8(m, item_vip);
    msg_put_u32(m, a.vip4);
    return m;
}

void ts_login::on_info(ts_conn& conn, const session& s, parser& p)
{
    std::string id = msg_get_string(p);
    const ts_account* a = accounts.find(id);
    if (a) {
        conn.send(info_of(*a, s.account));
        return;
    }
    bytes m;
    msg_put_u8(m, msg_t2_info);
    msg_put_string(m, id);
    // The id is echoed, and 0 stands where a known account has ts_rc_ok.
    msg_put_u8(m, 0);
    conn.send(m);
}

// Sends no reply. The item is read before the account is checked, so a message without one counts
// as malformed even before the login; an unlisted item is ignored.
void ts_login::on_set(session& s, parser& p)
{
    ts_account* a = accounts.find(s.account);
    uint8_t item = msg_get_u8(p);
    if (!a)
        return;
    if (item == item_nick)
        a->nickname = msg_get_string(p);
    else if (item == 'D')
        a->status = msg_get_string(p);
}
