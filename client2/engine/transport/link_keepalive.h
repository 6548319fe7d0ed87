#pragma once

// The keep-alives of the links (transport_keepalive.cc): the items that
// measure round-trip time and loss, the keep-alive and zombie timers of
// every link, and the escalation from a missed keep-alive to re-ranking
// the links, asking the servers to rebuild the tunnel and deleting the
// link. Owned by the peer transport, which hands out `keepalive()`. Loop
// thread only.

#include "client2/engine/transport/peer.h"

#include <cstdint>
#include <random>

struct engine_ctx;
struct shared_peer_cfg;
class peer_transport;

class link_keepalive {
public:
    link_keepalive(evl& loop, peer_transport& tr) : tr_(tr), loop_(loop) {}
    link_keepalive(const link_keepalive&) = delete;
    link_keepalive& operator=(const link_keepalive&) = delete;

    // By the transport: the engine it serves, and at the start the seed of
    // the timers' spreads.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    void seed(uint32_t s) { rnd_.seed(s); }

    // Logs, clears need_ka and arms the timers of every link of `t`.
    void setup_keepalives(tunnel& t);
    // Arms the link's zombie and keep-alive timers.
    void setup_link_timers(struct link& l);
    // One of the link's two timers fired.
    void on_link_timer(struct link& l, evl_timer& timer);
    // Sends a keep-alive on the link at once.
    void send_link_ka(struct link& l);
    // The same with the peer's settings (null: loaded), a stamp to echo
    // (0: none) and a loss report (0: none, else packets lost + 1).
    void send_link_ka(struct link& l, const shared_peer_cfg* pc, uint32_t echo, uint32_t loss_report);
    // A keep-alive payload that arrived on the link.
    void on_link_ka(struct link& l, const uint8_t* payload, size_t len);

private:
    evl& loop() const { return loop_; }
    static uint32_t own_ka_interval(const struct link& l, const shared_peer_cfg& pc);
    void load_pc(const peer& p, shared_peer_cfg& pc) const;
    void on_ka_timer(struct link& l, const shared_peer_cfg& pc);
    void on_zombie_timer(struct link& l, const shared_peer_cfg& pc);

    peer_transport& tr_;
    evl& loop_;
    engine_ctx* ctx_ = nullptr;
    std::minstd_rand rnd_; // spreads the keep-alive timers
};
