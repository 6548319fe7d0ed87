/*
 * Runs the key, authentication and option exchanges of one tunnel as a single state machine, whose
 * position is held in type_, initiator_ and the two SPIs. A request leaves through start and
 * send_request; what comes in passes on_frame, which answers resends from the reply cache and
 * hands the rest to on_offer, on_accept or on_reject. Offers and accepts share the same read
 * methods, which tell the roles apart by initiator_ and put new associations into the tunnel's
 * slots. AE uses the proofs that the last KE left behind, and both AE and CE copy the current
 * pair, so a KE has to come first.
 */
#include "client2/engine/transport/tun_exchange.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/transport/tun_exchange_keys.h"
#include "client2/engine/transport/tun_exchange_wire.h"
#include "common/log.h"
#include "crypto/dh.h"
#include "crypto/digest.h"
#include "crypto/random.h"

#include <algorithm>

// Holds one parsed offer or accept. Only the member that belongs to the frame's type is filled,
// and read_request picks the same member by type_.
struct tun_exchange::body {
    xhg_ke_body ke;
    xhg_ae_body ae;
    uint32_t ce = 0;
};

namespace {

// Bytewise over the common length; on equality the shorter one is smaller.
bool id_less(const std::string& a, const std::string& b)
{
    // char may be signed, in which case 0xC3 would sort below 0x41. The cast to uint8_t gives both
    // ends the same order whatever their platform, and on_offer depends on their agreeing.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
}

constexpr uint32_t max_interval = 1u << 30; // ms, about 12 days

uint16_t spi_of(const std::unique_ptr<tun_sa>& sa)
{
    return sa ? sa->spi : 0;
}

} // namespace

tun_exchange::tun_exchange(tunnel& t, evl& loop, engine_ctx* ctx) : evl_cb(loop), t_(t), ctx_(ctx) {}

// The proofs are wiped here because forget_ke leaves them: they outlive the key exchange that made
// them, for a later AE.
tun_exchange::~tun_exchange()
{
    forget_ke();
    xhg_wipe(own_proof_);
    xhg_wipe(peer_proof_);
}

peer& tun_exchange::owner() const
{
    return t_.owner;
}

void tun_exchange::load_pc(shared_peer_cfg& pc) const
{
    engine_load_peer_pc(ctx_->cfg, owner().id, pc, true);
}

uint16_t tun_exchange::draw_spi() const
{
    // Never 0 (that marks link SAs and rejects) and never an SPI the
    // tunnel still checks or sends under: the new association must be
    // told apart from every one it may meet in the slots.
    for (;;) {
        uint16_t s;
        random_bytes(&s, sizeof s);
        // spi_y_ is tested as well because the peer's SPI may not be in any slot yet: on_offer
        // stores it before drawing, while start clears it first.
        if (!s || s == spi_y_)
            continue;
        bool used = false;
        for (const sa_slots* slots : {&t_.sec_i, &t_.sec_o})
            for (const auto* sa : {&slots->o, &slots->c, &slots->n})
                used = used || spi_of(*sa) == s;
        if (!used)
            return s;
    }
}

// ---- Sending ---------------------------------------------------------------

void tun_exchange::send(const bytes& payload, bool need_sa)
{
    ctx_->tun.sender().tunnel_send(t_, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), need_sa);
}

void tun_exchange::send_request(const bytes& frame)
{
    if (!ASSERT(initiator_))
        return;
    // on_timer resends request_ as it stands, so each resend has the same bytes and the
    // responder's cache recognises it by its digest.
    request_ = frame;
    retries_ = ctx_->cfg.te_retries;
    // At least 1, since doubling 0 would leave it 0 for good. The upper bound keeps the first
    // interval inside the range that on_timer doubles in.
    timer_.interval = std::clamp<uint32_t>(ctx_->cfg.te_timeout, 1, max_interval);
    reject_spi_ = 0;
    loop().timer_set(timer_);
    send_frame(frame);
}

void tun_exchange::send_frame(const bytes& frame)
{
    // Only a responder's answers are cached, and only while type_ is set. Callers that end the
    // exchange, such as reject_ae and the ack in on_reject, must send first and clear type_
    // afterwards, or a resent frame would find no answer.
    if (type_ && !initiator_) {
        // A KE may just have changed the peer's version and with it the
        // digest: key the answer by the digest that the resent request
        // will be looked up with.
        if (frame_)
            digest_frame(frame_, frame_len_);
        cache_.put(last_digest_, frame);
    }
    send(frame, type_ != MSG_tun_ke);
}

// Doubles the wait with each resend. With te_timeout 1000 and te_retries 2 the request goes out at
// 0 s, again at 1 s and 3 s, and the exchange is given up at 7 s.
void tun_exchange::on_timer(evl_timer&)
{
    if (!ASSERT(initiator_)) {
        loop().timer_cancel(timer_);
        return;
    }
    if (retries_) {
        --retries_;
        // Doubling stops where the timer wheel ends, so that a large
        // Tun.TeRetries never wraps the interval round to nothing.
        timer_.interval = std::min<uint32_t>(timer_.interval, max_interval / 2) * 2;
        loop().timer_set(timer_);
        log_printf("xhg: resending (%d)..\n", int(retries_ + 1));
        send_frame(request_);
        return;
    }
    // The loop re-arms timers before calling them: stop it here, also
    // when only a reject was being resent.
    loop().timer_cancel(timer_);
    // type_ is already 0 when a reject was being resent, as fail ran in reject_ae. There is then
    // no exchange left to end or report.
    if (type_) {
        log_printf("xhg: cancelled\n");
        type_ = 0;
        forget_ke();
        service();
        report();
    }
    log_printf("xhg: cancelled. \n");
}

void tun_exchange::report()
{
    ctx_->peers.mark_changed(owner());
    ctx_->clients.ipc_set_peer(&owner());
}

void tun_exchange::service()
{
    ctx_->tun.service().service_tunnel(&t_);
}

// Unlike fail, this also stops the timer. With tell false nothing is reported, which suits
// on_offer: it sets type_ again right after, so neither the service pass nor the clients meet the
// gap.
void tun_exchange::cancel(bool tell)
{
    log_printf("xhg: cancelled\n");
    type_ = 0;
    loop().timer_cancel(timer_);
    forget_ke();
    if (tell) {
        service();
        report();
    }
}

// Does not touch the timer, because after reject_ae it must go on resending the reject. Callers
// with a request still being resent stop it themselves.
void tun_exchange::fail()
{
    log_printf("xhg: failed\n");
    type_ = 0;
    forget_ke();
    service();
    report();
}

void tun_exchange::reset()
{
    loop().timer_cancel(timer_);
    type_ = 0;
    reject_spi_ = 0;
    cache_.clear();
    forget_ke();
}

// ---- Starting and completing -----------------------------------------------

bool tun_exchange::start(uint32_t type)
{
    if (!ASSERT(type == MSG_tun_ke || type == MSG_tun_ae || type == MSG_tun_ce))
        return false;
    if (type_ || !ctx_)
        return false;
    type_ = type;
    initiator_ = true;
    // Our SPI identifies the exchange in the answer; the peer's stays 0 until the accept brings
    // it, and on_accept relies on that 0 as the mark of a request still open.
    spi_y_ = 0;
    spi_x_ = draw_spi();
    log_printf("xhg: starting new exchange [I %02x %04x %04x]\n", type_, spi_x_, 0);
    bytes f;
    xhg_write_header(f, uint8_t(type_), spi_x_, spi_y_);
    if (type_ == MSG_tun_ke) {
        write_ke(f);
    } else if (type_ == MSG_tun_ae) {
        write_ae(f);
    } else {
        shared_peer_cfg pc;
        load_pc(pc);
        msg_put_u32(f, pc.sa_options);
        // Kept for read_ce, which weighs the answer against the options that were sent, also when
        // the configuration changes in between.
        t_.local_options = pc.sa_options;
        t_.options = 0;
        log_printf("xhg: sending ce %02x\n", pc.sa_options);
    }
    send_request(f);
    return true;
}

void tun_exchange::complete()
{
    log_printf("xhg: completed\n");
    loop().timer_cancel(timer_);
    if (t_.sec_i.c) {
        t_.options = t_.sec_i.c->options;
        t_.level = t_.sec_i.c->level;
    }
    type_ = 0;
    if (!ctx_)
        return;
    bytes msg;
    if (owner().bits & PBIT_remote_test) {
        // Asks for the peer's remote-test versions and, sent by the
        // initiator under its new association, moves the responder onto it.
        log_printf("xhg: query of remote test versions ..\n");
        msg_put_u8(msg, MSG_tun_tver_r);
        const std::set<uint16_t> versions = ctx_->tun.tests().remote_test_versions();
        put_len(msg, static_cast<uint32_t>(versions.size()));
        for (uint16_t v : versions)
            msg_put_u16(msg, v);
        send(msg, false);
    } else {
        log_printf("xhg: prodding the exchange ..\n");
        msg_put_u8(msg, MSG_tun_nop);
        send(msg, true);
    }
    service();
    report();
}

// ---- Receiving -------------------------------------------------------------

void tun_exchange::on_frame(const void* data, size_t len, uint32_t level)
{
    if (!ctx_)
        return;
    // Looked up before the header is even read: a repeated request must not run twice, as a second
    // run would draw another SPI and answer with different bytes.
    digest_frame(data, len);
    if (const bytes* reply = cache_.find(last_digest_)) {
        // A resent request: the answer it had, byte for byte. Whether it
        // needs an SA goes by the answer's own type, so that a KE answer
        // still reaches a tunnel that is only keyed as new.
        send(*reply, (*reply)[0] != char(MSG_tun_ke));
        return;
    }
    xhg_header h5;
    if (!xhg_read_header(data, len, h5))
        return;
    parser body(static_cast<const uint8_t*>(data) + xhg_header_size, len - xhg_header_size);
    // Borrowed from the caller, so valid only during this call and cleared at its end. send_frame
    // digests these bytes again after read_ke has set the version.
    frame_ = data;
    frame_len_ = len;
    switch (h5.kind()) {
    case xhg_kind::offer:
        on_offer(h5, body, level);
        break;
    case xhg_kind::accept:
        on_accept(h5, body, level);
        break;
    case xhg_kind::reject:
        on_reject(h5, body);
        break;
    case xhg_kind::none:
        break;
    }
    frame_ = nullptr;
}

void tun_exchange::digest_frame(const void* data, size_t len)
{
    auto d = xhg_digest(owner().proto).create();
    d->update(data, len);
    digest_final_string(*d, last_digest_);
}

bool tun_exchange::parse_body(uint8_t type, parser& p, body& b)
{
    try {
        if (type == MSG_tun_ke) {
            xhg_read_ke(p, b.ke);
        } else if (type == MSG_tun_ae) {
            // An unknown method does not count as a malformed packet: its remaining bytes stay
            // unread and read_ae turns it down with a reject, so the peer gets an answer.
            b.ae.auth_type = xhg_read_ae_type(p);
            if (b.ae.auth_type == XHG_auth_rsa || b.ae.auth_type == XHG_auth_pass)
                xhg_read_ae_rest(p, b.ae.auth_type, b.ae);
        } else if (type == MSG_tun_ce) {
            b.ce = xhg_read_u32_body(p);
        } else {
            log_printf("xhg: unknown type !\n");
            return false;
        }
        return true;
    } catch (const parser::err&) {
        log_printf("xhg: malformed packet !\n");
        return false;
    }
}

void tun_exchange::on_offer(const xhg_header& h, parser& p, uint32_t level)
{
    log_printf("xhg: offer\n");
    // The body is read before anything changes: a malformed offer leaves
    // the exchange in progress and the tunnel's associations alone.
    body b;
    if (!parse_body(h.type, p, b))
        return;
    if (h.type != MSG_tun_ke && !t_.sec_i.c) {
        // AE and CE copy the current pair; without one there is nothing
        // to answer with. The initiator's resends come back once it is.
        log_printf("xhg: (no current sa)\n");
        return;
    }
    if (type_) {
        if (initiator_) {
            if (!ASSERT(!spi_y_))
                return;
            // Both ends compare the same two ids and so reach opposite answers. With ids "ab" and
            // "b", the end named "b" finds its peer smaller, ignores this offer and stays the
            // initiator; the end named "ab" drops its own request and answers.
            if (id_less(owner().id, ctx_->cfg.username)) {
                log_printf("xhg: symmetrical xchg, we are the initiator\n");
                return;
            }
            log_printf("xhg: symmetrical xchg, we are the responder\n");
        } else {
            // A KE answered as responder ends inside read_ke, through complete or fail, so what
            // can linger here is AE or CE.
            ASSERT(type_ == MSG_tun_ae || type_ == MSG_tun_ce);
            log_printf("xhg: lingering xchg\n");
        }
        cancel(false);
    }
    if (t_.sec_i.n) {
        log_printf("xhg: lingering new_sa, discarded\n");
        t_.sec_i.drop_new();
        t_.sec_o.drop_new();
    }
    type_ = h.type;
    initiator_ = false;
    spi_y_ = h.spi_x;
    spi_x_ = draw_spi();
    log_printf("xhg: starting new exchange [R %02x %04x %04x]\n", type_, spi_x_, spi_y_);
    // Also ends the resending of an earlier reject, which runs with type_ 0 and so was not stopped
    // by the cancel above.
    loop().timer_cancel(timer_);
    read_request(b, level);
}

void tun_exchange::on_accept(const xhg_header& h, parser& p, uint32_t level)
{
    log_printf("xhg: accept\n");
    if (!type_) {
        log_printf("xhg: (no exchange)\n");
        return;
    }
    if (!initiator_) {
        log_printf("xhg: (not an initiator)\n");
        return;
    }
    if (h.type != type_ || h.spi_y != spi_x_) {
        log_printf("xhg: (unknown exchange)\n");
        return;
    }
    if (!ASSERT(!spi_y_))
        return;
    if (t_.sec_i.o) {
        // The last pair is not in use yet; the resent request will be
        // answered from the responder's cache later.
        log_printf("xhg: (still have old_sa) ?!\n");
        return;
    }
    body b;
    if (!parse_body(h.type, p, b)) {
        // Nothing will answer this exchange again: end it rather than
        // leave it in progress until the tunnel resets.
        loop().timer_cancel(timer_);
        fail();
        return;
    }
    if (h.type != MSG_tun_ke && !t_.sec_i.c) {
        log_printf("xhg: (no current sa)\n");
        return;
    }
    if (t_.sec_i.n) {
        log_printf("xhg: lingering new_sa, discarded\n");
        t_.sec_i.drop_new();
        t_.sec_o.drop_new();
    }
    // Has to come before read_request: a failed proof makes reject_ae arm the timer again for its
    // reject, and a later cancel would stop that.
    loop().timer_cancel(timer_);
    spi_y_ = h.spi_x;
    log_printf("xhg: updated exchange [I %02x %04x %04x]\n", type_, spi_x_, spi_y_);
    read_request(b, level);
}

void tun_exchange::on_reject(const xhg_header& h, parser& p)
{
    log_printf("xhg: reject\n");
    // Tested before type_, which reject_ae has cleared by now. With initiator SPI 0x1111 and
    // responder SPI 0x2222, our reject carries 0x2222, the responder acknowledges with 0x1111, and
    // that equals reject_spi_.
    if (reject_spi_ && h.spi_y == reject_spi_) {
        log_printf("xhg: an ack for our reject\n");
        loop().timer_cancel(timer_);
        reject_spi_ = 0;
        return;
    }
    if (!type_) {
        log_printf("xhg: (no exchange)\n");
        return;
    }
    if (h.spi_y != spi_x_) {
        log_printf("xhg: (unknown exchange)\n");
        return;
    }
    if (!initiator_) {
        if (!ASSERT(spi_y_))
            return;
        log_printf("xhg: dropping new_sa\n");
        if (t_.sec_i.o || t_.sec_i.n) {
            t_.sec_i.drop_new();
            t_.sec_o.drop_new();
        }
        // As responder we have answered already, and the initiator now refuses that answer. It
        // resends its reject until acknowledged, so the ack goes out through send_frame, which
        // caches it for the next copy.
        bytes ack;
        xhg_write_header(ack, h.type, 0, spi_y_);
        log_printf("xhg: sending ack ..\n");
        send_frame(ack);
        cancel(true);
        return;
    }
    log_printf("xhg: (we are an initiator)\n");
    // A reject with another body length still ends the exchange but leaves the status as it was.
    // For AE the top byte holds the reason: 0x01000002 gives 1 and is reported as a different
    // method.
    if (p.remaining() == 4) {
        uint32_t v = msg_get_u32(p);
        peer& o = owner();
        if (type_ == MSG_tun_ae) {
            o.set_transport_status(PST_auth_mask, (v >> 24) == 1 ? XHG_st_method : XHG_st_refused);
        } else if (type_ == MSG_tun_ce) {
            t_.peer_options = v;
            o.set_transport_status(XHG_st_enc | XHG_st_zip, xhg_mismatch_bits(t_.local_options, v));
        }
    }
    fail();
    loop().timer_cancel(timer_);
}

void tun_exchange::read_request(body& b, uint32_t level)
{
    if (type_ == MSG_tun_ke)
        read_ke(b.ke, level);
    else if (type_ == MSG_tun_ae)
        read_ae(b.ae);
    else
        read_ce(b.ce);
}

// ---- Key exchange ----------------------------------------------------------

void tun_exchange::write_ke(bytes& out)
{
    uint32_t r;
    random_bytes(&r, sizeof r);
    // 64 to 95 bytes: r = 100 gives 100 % 32 = 4 and so a nonce of 68.
    random_string(own_nonce_, 64 + r % 32);
    bignum priv = bn_random(dh_group.p.bytes());
    bignum pub;
    if (dh_compute_public(pub, dh_group, priv)) {
        own_priv_.swap(priv);
        own_pub_.swap(pub);
    }
    xhg_ke_body b;
    b.version = owner().proto;
    b.nonce = own_nonce_;
    b.pub = own_pub_;
    xhg_write_ke(out, b);
}

void tun_exchange::read_ke(xhg_ke_body& b, uint32_t level)
{
    owner().proto = b.version;
    log_printf("xhg: ke_frame\n");
    peer_nonce_.swap(b.nonce);
    xhg_wipe(b.nonce);
    peer_pub_.swap(b.pub);
    t_.need_ke = 0;
    // The answer is written first because write_ke makes the nonce and the key pair that
    // create_sa_ke needs.
    if (!initiator_) {
        bytes f;
        xhg_write_header(f, MSG_tun_ke, spi_x_, spi_y_);
        write_ke(f);
        send_frame(f);
    }
    if (create_sa_ke(level))
        complete();
    else
        fail();
}

bool tun_exchange::create_sa_ke(uint32_t level)
{
    if (!ASSERT(!t_.sec_i.o && !t_.sec_i.n))
        return true;
    log_printf("xhg: creating new sa ..\n");
    bignum z;
    if (!dh_compute_shared(z, dh_group, own_priv_, own_pub_, peer_pub_)) {
        forget_ke();
        return false;
    }
    const uint32_t version = owner().proto;
    bytes zb = z.to_bytes();
    // Both ends must derive the same bytes, so the inputs are ordered by role and not by own and
    // peer.
    const bytes& nonce_i = initiator_ ? own_nonce_ : peer_nonce_;
    const bytes& nonce_r = initiator_ ? peer_nonce_ : own_nonce_;
    const uint16_t spi_i = initiator_ ? spi_x_ : spi_y_;
    const uint16_t spi_r = initiator_ ? spi_y_ : spi_x_;
    bytes k = xhg_derive(version, nonce_i, nonce_r, zb, spi_i, spi_r);
    xhg_wipe(zb);

    // A new pair keeps the current level only when the exchange itself
    // came under an association at least keyed: a key exchange that
    // arrived unprotected (or under a link SA) proves nothing about who
    // sent it, so its pair is keyed only and must be authenticated again.
    uint32_t new_level = SA_level_keyed;
    if (t_.sec_i.c && level >= SA_level_keyed)
        new_level = t_.sec_i.c->level;
    else
        t_.need_ae = 1;

    size_t pos = 0;
    // The first association is the one under the initiator's SPI. With SPIs 0x1111 (initiator) and
    // 0x2222 (responder), the initiator receives under first and sends under second, the responder
    // the other way round, so each end's outbound one matches the other's inbound one.
    std::unique_ptr<tun_sa> first = tun_sa::make(k, pos, version, spi_i, new_level);
    std::unique_ptr<tun_sa> second = tun_sa::make(k, pos, version, spi_r, new_level);
    xhg_wipe(k);
    if (!ASSERT(first && second)) {
        forget_ke();
        return false;
    }
    first->options = 9;
    second->options = 9;
    if (initiator_)
        install_sa(std::move(first), std::move(second));
    else
        install_sa(std::move(second), std::move(first));

    xhg_wipe(own_proof_);
    xhg_wipe(peer_proof_);
    // The two calls mirror each other, so our own_proof_ equals the peer's peer_proof_ and the
    // reverse. They need the nonces and public keys, hence their place before forget_ke; write_ae
    // and read_ae use them to tie an AE to this key exchange.
    own_proof_ = xhg_proof(version, spi_x_, spi_y_, own_nonce_, peer_nonce_, own_pub_, peer_pub_);
    peer_proof_ = xhg_proof(version, spi_y_, spi_x_, peer_nonce_, own_nonce_, peer_pub_, own_pub_);
    forget_ke();
    return true;
}

void tun_exchange::install_sa(std::unique_ptr<tun_sa> in, std::unique_ptr<tun_sa> out)
{
    ASSERT(!t_.sec_i.o && !t_.sec_i.n);
    if (initiator_) {
        t_.sec_i.o = std::move(t_.sec_i.c);
        t_.sec_i.c = std::move(in);
        t_.sec_o.o = std::move(t_.sec_o.c);
        t_.sec_o.c = std::move(out);
        t_.options = t_.sec_i.c->options;
        log_printf("xhg: now have (old, cur) (%04x %04x, %04x %04x)\n", spi_of(t_.sec_i.o), spi_of(t_.sec_o.o),
                   spi_of(t_.sec_i.c), spi_of(t_.sec_o.c));
    } else {
        t_.sec_i.n = std::move(in);
        t_.sec_o.n = std::move(out);
        log_printf("xhg: now have (cur, new) (%04x %04x, %04x %04x)\n", spi_of(t_.sec_i.c), spi_of(t_.sec_o.c),
                   spi_of(t_.sec_i.n), spi_of(t_.sec_o.n));
    }
}

void tun_exchange::forget_ke()
{
    xhg_wipe(own_nonce_);
    xhg_wipe(peer_nonce_);
    own_pub_ = bignum();
    peer_pub_ = bignum();
    own_priv_ = bignum();
}

// ---- Authentication --------------------------------------------------------

void tun_exchange::write_ae(bytes& out)
{
    shared_peer_cfg pc;
    load_pc(pc);
    xhg_ae_body b;
    b.auth_type = uint8_t(pc.auth_type);
    const digest_alg& h = xhg_digest(owner().proto);
    bytes t = xhg_auth_input(spi_x_, spi_y_, ctx_->cfg.username, owner().id, b.auth_type, own_proof_);
    if (b.auth_type == XHG_auth_rsa) {
        b.key = ctx_->cfg.client_pub;
        if (!rsa_sign(ctx_->cfg.client_priv, xhg_hash(h, t), b.proof))
            log_printf("xhg: cannot sign with the client key\n");
    } else if (b.auth_type == XHG_auth_pass) {
        b.proof = xhg_hmac(h, pc.auth_pass, t);
    } else {
        ASSERT(b.auth_type == XHG_auth_rsa || b.auth_type == XHG_auth_pass);
    }
    xhg_write_ae(out, b);
}

void tun_exchange::read_ae(xhg_ae_body& b)
{
    const uint8_t t = b.auth_type;
    log_printf("xhg: ae_frame, auth %02x\n", t);
    t_.need_ke = 0;
    shared_peer_cfg pc;
    load_pc(pc);
    if (t != uint8_t(pc.auth_type)) {
        reject_ae(XHG_rej_method | (pc.auth_type & 0xFF), XHG_st_method);
        return;
    }
    peer& o = owner();
    const digest_alg& h = xhg_digest(o.proto);
    // Rebuilds what the sender signed: its SPI and id come first, and peer_proof_ stands for its
    // own_proof_. The sender of an accept knew both SPIs. The sender of a request did not know
    // ours yet and signed 0 in its place, so a responder checks with 0.
    bytes input = xhg_auth_input(spi_y_, initiator_ ? spi_x_ : 0, o.id, ctx_->cfg.username, t, peer_proof_);
    uint32_t bits = 0;
    if (t == XHG_auth_rsa) {
        if (!xhg_rsa_key_acceptable(b.key) || !rsa_verify(b.key, b.proof, xhg_hash(h, input))) {
            reject_ae(XHG_rej_proof, XHG_st_rejected);
            return;
        }
    } else if (t == XHG_auth_pass) {
        // Without a password of our own any peer that also has none (a
        // value that did not decrypt counts as none) would pass.
        if (pc.auth_pass.empty())
            log_printf("xhg: no peer password set, the password cannot be checked\n");
        if ((o.proto != 1 && o.proto != 2) || pc.auth_pass.empty()
            || !xhg_equal(b.proof, xhg_hmac(h, pc.auth_pass, input))) {
            reject_ae(XHG_rej_proof, XHG_st_rejected);
            return;
        }
    } else {
        reject_ae(XHG_rej_unknown, XHG_st_rejected);
        return;
    }
    log_printf("xhg: auth sig is valid\n");
    if (t == XHG_auth_rsa) {
        peer_key stored;
        // A first key is stored, with trust 2 under auto_trust and 1 otherwise, and 1 is reported
        // as untrusted. A key that differs from the stored one does not replace it; it goes to the
        // tunnel and the status shows XHG_st_new_key.
        if (engine_load_peer_key(ctx_->cfg, o.id, stored)) {
            if (stored.key.n == b.key.n && stored.key.e == b.key.e) {
                bits = stored.trust == 1 ? uint32_t(XHG_st_untrusted) : 0;
            } else {
                bits = XHG_st_new_key;
                t_.key = b.key;
            }
        } else {
            stored.key = b.key;
            stored.trust = ctx_->cfg.auto_trust ? 2 : 1;
            stored.stamp = stored.trust_time = static_cast<uint32_t>(loop().now_sec());
            // A key the folder cannot take (a full disk) still serves this
            // tunnel, whose proof it checked; the next exchange meets the
            // peer as new again.
            if (!engine_save_peer_key(ctx_->cfg, o.id, stored))
                log_printf("xhg: the key of [%s] is used for this tunnel but is not stored\n", o.id.c_str());
            bits = stored.trust == 1 ? uint32_t(XHG_st_untrusted) : 0;
        }
    }
    o.set_transport_status(PST_auth_mask, bits);

    std::unique_ptr<tun_sa> in, out;
    if (clone_pair(in, out)) {
        in->level = out->level = SA_level_auth;
        install_sa(std::move(in), std::move(out));
    }
    if (!initiator_) {
        bytes f;
        xhg_write_header(f, MSG_tun_ae, spi_x_, spi_y_);
        write_ae(f);
        send_frame(f);
    } else {
        complete();
    }
}

void tun_exchange::reject_ae(uint32_t code, uint32_t own_bit)
{
    log_printf("xhg: rejecting with %08x\n", code);
    bytes f;
    xhg_write_header(f, uint8_t(type_), 0, spi_y_);
    msg_put_u32(f, code);
    if (initiator_) {
        // Resent until the responder acknowledges it.
        send_request(f);
        // Set after send_request, which clears it.
        reject_spi_ = spi_x_;
    } else {
        send_frame(f);
    }
    peer& o = owner();
    o.set_transport_status(PST_auth_mask, own_bit);
    fail();
}

// What one end receives under, the other sends under: spi_x_ is ours and goes on the inbound copy,
// spi_y_ is the peer's and goes on the outbound one.
bool tun_exchange::clone_pair(std::unique_ptr<tun_sa>& in, std::unique_ptr<tun_sa>& out)
{
    if (!ASSERT(!t_.sec_i.o && !t_.sec_i.n) || !ASSERT(t_.sec_i.c) || !ASSERT(t_.sec_o.c))
        return false;
    in = t_.sec_i.c->clone(spi_x_);
    out = t_.sec_o.c->clone(spi_y_);
    return in && out;
}

// ---- Options ---------------------------------------------------------------

void tun_exchange::read_ce(uint32_t options)
{
    log_printf("xhg: received ce %02x\n", options);
    t_.peer_options = options;
    if (!initiator_) {
        shared_peer_cfg pc;
        load_pc(pc);
        t_.local_options = pc.sa_options;
    }
    const uint32_t e = t_.local_options;
    // Worked out before install_sa, which for the initiator moves the association out of sec_i.c.
    // on_offer and on_accept have made sure that the slot is filled.
    const uint32_t result = xhg_negotiate(e, options, t_.sec_i.c->options);
    peer& o = owner();
    o.set_transport_status(XHG_st_enc | XHG_st_zip, xhg_mismatch_bits(e, options));

    std::unique_ptr<tun_sa> in, out;
    if (clone_pair(in, out)) {
        log_printf("xhg: creating new sa ..\n");
        in->options = out->options = result;
        install_sa(std::move(in), std::move(out));
    }
    if (!initiator_) {
        bytes f;
        xhg_write_header(f, MSG_tun_ce, spi_x_, spi_y_);
        // Our own options go back, not the result, so that the initiator can work out the result
        // and the mismatch bits by itself.
        msg_put_u32(f, e);
        log_printf("xhg: sending accept\n");
        send_frame(f);
    } else {
        complete();
    }
}

bool tun_exchange_dispatch(tunnel& t, uint32_t level, const uint8_t* payload, size_t len)
{
    // The range test relies on KE, AE and CE having consecutive type bytes, 0xC1 to 0xC3.
    if (!len || payload[0] < MSG_tun_ke || payload[0] > MSG_tun_ce)
        return false;
    if (payload[0] == MSG_tun_ke || level > SA_level_none)
        t.xhg.on_frame(payload, len, level);
    return true;
}
