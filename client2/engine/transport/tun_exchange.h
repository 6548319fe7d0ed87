#pragma once

// The key exchange of one tunnel, owned by it: the state machine by which
// the two ends agree on fresh keys (KE, 0xC1), prove who they are (AE,
// 0xC2) and agree on encryption and compression (CE, 0xC3). Every
// successful exchange ends with a new pair of security associations under
// two fresh SPIs, one inbound and one outbound; the initiator uses them at
// once, the responder keeps them as new until the first packet under the
// new inbound one arrives (the link layer then calls `complete`).
//
// One side starts (`start`, the initiator) and resends its request with
// doubling intervals until it is answered or given up; the other answers
// (the responder) and keeps every answer in a reply cache, so a resent
// request gets the identical bytes back without the exchange running
// twice. Two offers that cross are settled by client-id order.
//
// Loop thread only. Every log line starts with "xhg:".

#include "client2/engine/transport/tun_exchange_cache.h"
#include "common/msg.h"
#include "crypto/bignum.h"
#include "events/evl.h"

#include <cstdint>
#include <memory>

struct engine_ctx;
struct peer;
struct tun_sa;
struct tunnel;
struct shared_peer_cfg;
struct xhg_ae_body;
struct xhg_header;
struct xhg_ke_body;

class tun_exchange : public evl_cb {
public:
    // `ctx` may be null (a tunnel outside any engine): nothing then starts
    // and frames are dropped.
    tun_exchange(tunnel& t, evl& loop, engine_ctx* ctx);
    ~tun_exchange() override;

    // Starts an exchange of `type` (0xC1, 0xC2, 0xC3) as initiator; false
    // when one is in progress or this tunnel has no engine.
    bool start(uint32_t type);
    // A whole exchange payload, type byte included, that arrived at
    // `level` (the level of the SA that checked it).
    void on_frame(const void* data, size_t len, uint32_t level);
    // Ends the exchange in progress: by the link layer when the first
    // packet under a new inbound association whose SPI is `spi_x` arrives.
    void complete();
    // The tunnel's reset and the legacy fallback: no exchange, no timer,
    // no cached replies.
    void reset();

    // 0 when no exchange is in progress, else the frame type of the one
    // in progress.
    uint32_t type() const { return type_; }
    bool initiator() const { return initiator_; }
    uint16_t spi_x() const { return spi_x_; }
    uint16_t spi_y() const { return spi_y_; }
    bool resending() const { return timer_.armed(); }
    // The last request sent as initiator, and this side's proof data of
    // the last key exchange (a digest of public values), for checks.
    const bytes& request() const { return request_; }
    const bytes& proof() const { return own_proof_; }

private:
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

    peer& owner() const;
    void load_pc(shared_peer_cfg& pc) const;
    uint16_t draw_spi() const;

    // last_digest_ := the digest of a frame under the peer's version.
    void digest_frame(const void* data, size_t len);
    void send(const bytes& payload, bool need_sa);
    void send_request(const bytes& frame);
    void send_frame(const bytes& frame);
    void fail();
    void report();
    void service();
    void cancel(bool tell);

    void on_offer(const xhg_header& h, parser& body, uint32_t level);
    void on_accept(const xhg_header& h, parser& body, uint32_t level);
    void on_reject(const xhg_header& h, parser& body);
    // The body of an offer or accept for the exchange in progress, parsed
    // already.
    struct body;
    static bool parse_body(uint8_t type, parser& p, body& b);
    void read_request(body& b, uint32_t level);

    void write_ke(bytes& out);
    void read_ke(xhg_ke_body& b, uint32_t level);
    bool create_sa_ke(uint32_t level);
    void write_ae(bytes& out);
    void read_ae(xhg_ae_body& b);
    void reject_ae(uint32_t code, uint32_t own_bit);
    void read_ce(uint32_t options);
    // Copies of the current pair under the exchange's SPIs.
    bool clone_pair(std::unique_ptr<tun_sa>& in, std::unique_ptr<tun_sa>& out);
    void install_sa(std::unique_ptr<tun_sa> in, std::unique_ptr<tun_sa> out);
    void forget_ke();

    tunnel& t_;
    engine_ctx* ctx_;

    uint32_t type_ = 0;
    bool initiator_ = false;
    uint16_t spi_x_ = 0;
    uint16_t spi_y_ = 0;
    bytes request_;
    uint32_t retries_ = 0;
    evl_timer timer_{this};
    uint16_t reject_spi_ = 0;
    xhg_reply_cache cache_;
    bytes last_digest_;
    // The frame that on_frame is handling, while it does.
    const void* frame_ = nullptr;
    size_t frame_len_ = 0;

    bytes own_nonce_;
    bytes peer_nonce_;
    bignum own_pub_;
    bignum peer_pub_;
    bignum own_priv_;
    bytes own_proof_;
    bytes peer_proof_;
};

// The payload dispatch's part: hands an exchange payload of `t` to its
// exchange, 0xC1 at any level, 0xC2 and 0xC3 only above level 1 (an
// unprotected packet may start a key exchange, nothing more). True when
// the payload was of one of the three types, taken or ignored.
bool tun_exchange_dispatch(tunnel& t, uint32_t level, const uint8_t* payload, size_t len);
