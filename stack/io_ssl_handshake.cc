#include "stack/io_ssl_pipe.h"

#include "common/log.h"
#include "crypto/digest_openssl.h"
#include "crypto/random.h"
#include "stack/ssl_cipher_state.h"
#include "stack/ssl_messages.h"
#include "stack/tls_prf.h"

#include <openssl/crypto.h>

// The client side of the handshake: ClientHello; ServerHello,
// ServerKeyExchange (anonymous DH), ServerHelloDone; ClientKeyExchange,
// ChangeCipherSpec, Finished; the server's ChangeCipherSpec and Finished.

namespace {

constexpr size_t master_secret_len = 48;
constexpr size_t key_block_len = 1160;
constexpr size_t key_material_offset = 136;
constexpr size_t key_material_len = 1024;
// The ClientKeyExchange is built in a buffer of this size on the other side.
constexpr size_t max_public_len = 2047;

void wipe(bytes& s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// A bignum wipes its value when it is freed: swap in a zero and let the old
// value go.
void wipe(bignum& v)
{
    bignum zero;
    v.swap(zero);
}

} // namespace

void ssl_pipe::start_handshake()
{
    random_string(client_random, ssl_random_len);
    if (!append_hs(SSL_hs_client_hello, ssl_client_hello_body(client_random)))
        return;
    if (ssl_flush())
        state_ = CLI_want_srv_hello;
}

bool ssl_pipe::ensure_digests()
{
    if (hshk_h0 && hshk_h1)
        return true;
    if (!ASSERT(! hshk_h0 && ! hshk_h1)) {
        hshk_h0.reset();
        hshk_h1.reset();
    }
    hshk_h0 = alg_md5.create();
    hshk_h1 = alg_sha1.create();
    return hshk_h0 && hshk_h1;
}

bool ssl_pipe::append_hs(uint8_t type, std::string_view body)
{
    if (!ensure_digests()) {
        ssl_fatal(SSL_alert_internal_error);
        return false;
    }
    size_t start = hs_out.size();
    ssl_append_hs(hs_out, type, body);
    hshk_h0->update(hs_out.data() + start, hs_out.size() - start);
    hshk_h1->update(hs_out.data() + start, hs_out.size() - start);
    return true;
}

// MD5 || SHA-1 of the handshake messages so far, or the results saved just
// before the server's Finished was added.
bool ssl_pipe::handshake_hash(bytes& out, bool saved) const
{
    if (saved) {
        out = saved_h0 + saved_h1;
        return out.size() == 36;
    }
    if (!hshk_h0 || !hshk_h1)
        return false;
    bytes h0, h1;
    digest_final_string(*hshk_h0, h0);
    digest_final_string(*hshk_h1, h1);
    out = h0 + h1;
    return true;
}

void ssl_pipe::parse_handshake()
{
    if (in_hs_parse)
        return;
    in_hs_parse = true;
    size_t pos = 0;
    while (!(state_ & ssl_state_hold)) {
        size_t avail = hs_buf.size() - pos;
        if (avail < ssl_hs_header)
            break;
        const uint8_t* h = reinterpret_cast<const uint8_t*>(hs_buf.data()) + pos;
        size_t body_len = size_t(h[1]) << 16 | size_t(h[2]) << 8 | h[3];
        if (avail < ssl_hs_header + body_len)
            break;
        std::string_view msg(hs_buf.data() + pos, ssl_hs_header + body_len);
        std::string_view body = msg.substr(ssl_hs_header);
        pos += msg.size();
        if (!ensure_digests()) {
            ssl_fatal(SSL_alert_internal_error);
            break;
        }
        uint8_t type = h[0];
        if (type == SSL_hs_finished) {
            digest_final_string(*hshk_h0, saved_h0);
            digest_final_string(*hshk_h1, saved_h1);
        }
        hshk_h0->update(msg.data(), msg.size());
        hshk_h1->update(msg.data(), msg.size());
        switch (type) {
        case SSL_hs_client_hello:
        case SSL_hs_client_key_exchange:
            ssl_fatal(SSL_alert_illegal_parameter);
            break;
        case SSL_hs_server_hello:
            on_server_hello(body);
            break;
        case SSL_hs_server_key_exchange:
            on_server_kx(body);
            break;
        case SSL_hs_server_hello_done:
            on_server_done(body);
            break;
        case SSL_hs_finished:
            on_finished(body);
            break;
        default:
            // HelloRequest (no renegotiation), Certificate (the suite is
            // anonymous) and every unknown type.
            ssl_fatal(SSL_alert_unexpected_message);
            break;
        }
    }
    hs_buf.erase(0, pos);
    in_hs_parse = false;
}

void ssl_pipe::on_server_hello(std::string_view body)
{
    if (state_ != CLI_want_srv_hello || !ssl_parse_server_hello(body, server_random)) {
        ssl_fatal(SSL_alert_illegal_parameter);
        return;
    }
    state_ = CLI_want_srv_kx;
}

void ssl_pipe::on_server_kx(std::string_view body)
{
    ssl_server_dh dh;
    if (state_ != CLI_want_srv_kx || !ssl_parse_server_kx(body, dh) || !ssl_dh_group_acceptable(dh.p, dh.g)) {
        ssl_fatal(SSL_alert_illegal_parameter);
        return;
    }
    if (!bn_from_bytes(group.p, dh.p.data(), dh.p.size()) || !bn_from_bytes(group.g, dh.g.data(), dh.g.size()) ||
        !bn_from_bytes(Ys, dh.ys.data(), dh.ys.size())) {
        ssl_fatal(SSL_alert_internal_error);
        return;
    }
    // Our public value is below p and must fit the ClientKeyExchange; a group
    // that leaves it no room is refused before the exponentiation, which for
    // a prime of tens of kilobytes would keep the worker busy for hours.
    if (group.p.bytes() >= max_public_len) {
        ssl_fatal(SSL_alert_internal_error);
        return;
    }
    state_ = CLI_dh_public;
    if (ssl_cb->get_dh_key(group, x, X))
        state_ = CLI_dh_shared;
    // The hand-off keeps the pipe alive until finish().
    add_ref();
    done = false;
    ssl_cb->run_tasklet(this);
}

void ssl_pipe::run()
{
    switch (state_) {
    case CLI_dh_public:
        x = bn_random(group.p.bytes());
        if (!dh_compute_public(X, group, x)) {
            dh_failure = "dh_compute_public()";
            break;
        }
        [[fallthrough]];
    case CLI_dh_shared:
        if (!dh_compute_shared(Z, group, x, X, Ys))
            dh_failure = "dh_compute_shared()";
        break;
    case SSL_dead:
    case SSL_closed:
        break;
    default:
        ASSERT(0);
        break;
    }
    done = true;
}

void ssl_pipe::finish()
{
    hold self(this);
    release(); // the hand-off ends; the hold keeps the pipe until this returns
    if (!done)
        return;
    switch (state_) {
    case CLI_dh_public:
    case CLI_dh_shared:
        if (dh_failure) {
            on_io_error(dh_failure, int32_t(0xFFFFFFFF));
            break;
        }
        state_ = CLI_keys;
        if (derive_keys())
            state_ = CLI_want_srv_done;
        // A user that ran the tasklet later comes back here with the rest of
        // the server's flight waiting: messages already cut from their
        // records first, then whole records. Run inside run_tasklet, both
        // calls return at once and the loops that are running go on.
        parse_handshake();
        parse_records();
        break;
    case SSL_dead:
    case SSL_closed:
        break;
    default:
        ssl_fatal(SSL_alert_internal_error);
        break;
    }
}

bool ssl_pipe::derive_keys()
{
    // Minimal bytes: a shared value with a leading zero byte gives a
    // shorter pre-master secret, as TLS asks.
    bytes pre_master = Z.to_bytes();
    bytes randoms = client_random + server_random;
    master_secret.resize(master_secret_len);
    bool ok = tls_prf(pre_master, "master secret", randoms, reinterpret_cast<uint8_t*>(master_secret.data()),
        master_secret_len);
    wipe(pre_master);
    bytes key_block(key_block_len, '\0');
    std::string_view kb = key_block;
    if (ok)
        ok = tls_prf(master_secret, "key expansion", server_random + client_random,
            reinterpret_cast<uint8_t*>(key_block.data()), key_block_len);
    if (ok) {
        tx_next = ssl_cipher_state::create(kb.substr(0, 20), kb.substr(40, 32), kb.substr(104, 16));
        rx_next = ssl_cipher_state::create(kb.substr(20, 20), kb.substr(72, 32), kb.substr(120, 16));
        key_material.assign(kb.substr(key_material_offset, key_material_len));
        ok = tx_next && rx_next;
    }
    wipe(key_block);
    if (!ok)
        ssl_fatal(SSL_alert_internal_error);
    return ok;
}

void ssl_pipe::on_server_done(std::string_view body)
{
    if (state_ != CLI_want_srv_done || !body.empty()) {
        ssl_fatal(SSL_alert_illegal_parameter);
        return;
    }
    bytes pub = X.to_bytes();
    if (pub.size() >= max_public_len) {
        ssl_fatal(SSL_alert_internal_error);
        return;
    }
    if (!append_hs(SSL_hs_client_key_exchange, ssl_client_kx_body(pub)))
        return;
    if (!seal(SSL_ct_handshake, hs_out))
        return;
    hs_out.clear();
    if (!seal(SSL_ct_change_cipher_spec, std::string_view("\x01", 1)))
        return;
    ASSERT(tx_next);
    tx = std::move(tx_next);

    bytes hash;
    uint8_t verify[ssl_finished_len];
    if (!handshake_hash(hash, false) ||
        !tls_prf(master_secret, "client finished", hash, verify, sizeof verify)) {
        ssl_fatal(SSL_alert_internal_error);
        return;
    }
    if (!append_hs(SSL_hs_finished, std::string_view(reinterpret_cast<const char*>(verify), sizeof verify)))
        return;
    if (ssl_flush())
        state_ = CLI_want_srv_ccs;
}

void ssl_pipe::on_change_cipher_spec()
{
    if (state_ != CLI_want_srv_ccs) {
        ssl_fatal(SSL_alert_unexpected_message);
        return;
    }
    ASSERT(rx_next && ! tx_next);
    rx = std::move(rx_next);
    state_ = CLI_want_srv_finished;
}

void ssl_pipe::on_finished(std::string_view body)
{
    if (state_ != CLI_want_srv_finished || body.size() != ssl_finished_len) {
        ssl_fatal(SSL_alert_illegal_parameter);
        return;
    }
    bytes hash;
    uint8_t expected[ssl_finished_len];
    if (!handshake_hash(hash, true) ||
        !tls_prf(master_secret, "server finished", hash, expected, sizeof expected)) {
        ssl_fatal(SSL_alert_internal_error);
        return;
    }
    if (CRYPTO_memcmp(expected, body.data(), sizeof expected) != 0) {
        ssl_fatal(SSL_alert_decrypt_error);
        return;
    }
    if (!traffic_hash) {
        on_io_error("report_traffic_hash()", 0);
        return;
    }
    bytes th;
    digest_final_string(*traffic_hash, th);
    traffic_hash.reset();
    uint32_t before = state_;
    ssl_cb->on_traffic_hash(th, key_material);
    if (state_ != before)
        return;
    wipe_handshake();
    state_ = SSL_ready;
    cb_->on_io_ready();
}

void ssl_pipe::wipe_handshake()
{
    wipe(client_random);
    wipe(server_random);
    wipe(master_secret);
    wipe(key_material);
    wipe(saved_h0);
    wipe(saved_h1);
    hshk_h0.reset();
    hshk_h1.reset();
    wipe(group.g);
    wipe(group.p);
    wipe(x);
    wipe(X);
    wipe(Ys);
    wipe(Z);
}
