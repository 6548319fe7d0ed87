#pragma once

// The servicing of the tunnels (transport_service.cc): it drives a tunnel
// towards a usable state (after 500-3499 ms the key exchange, then
// authentication, then the option exchange, then the VPN set-up), starts a
// new exchange when a peer's key or settings changed, and decides the
// peer's blocking (transport_block.cc). The other parts ask here for what
// touches a tunnel. Owned by the peer transport, which hands out
// `service()`. Loop thread only.

#include "client2/engine/transport/peer.h"

#include <cstdint>
#include <random>

struct engine_ctx;
class peer_transport;

class tunnel_service {
public:
    tunnel_service(evl& loop, peer_transport& tr) : tr_(tr), loop_(loop) {}
    tunnel_service(const tunnel_service&) = delete;
    tunnel_service& operator=(const tunnel_service&) = delete;

    // By the transport: the engine it serves, and at the start the seed of
    // the timers' spreads.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    void seed(uint32_t s) { rnd_.seed(s); }

    // Drives the tunnel towards a usable state: after 500-3499 ms the key
    // exchange, then authentication, then the option exchange; a peer's
    // kx_mark or tunnel_rebuild starts a new exchange on a keyed tunnel.
    void service_tunnel(tunnel* t);
    // The tunnel's key-exchange start timer fired.
    void on_tunnel_timer(tunnel& t);
    // What the other parts ask of a peer's tunnel: a key exchange at its
    // next servicing (changed authentication settings), a new exchange at
    // once (a changed peer key), a fresh start at tunnel protocol 2 and
    // unauthenticated (the peer came online again). A gateway records that
    // the member asked for its address (the servicing asks no more), and
    // which reliable datagram carried the answer.
    void mark_key_exchange(peer& p) { p.kx_mark = true; }
    void rebuild_tunnel(peer& p);
    void restart_peer(peer& p);
    void dhcp_asked(peer& p) { p.tun.need_dhcp = 0; }
    void dhcp_answered(peer& p);
    // Decides the peer's blocked and auto-blocked bits from its tunnel's
    // class under `mask` (Peer.BlockMask) and the engine's limit of peers
    // with an encrypted tunnel in use (transport_block.cc).
    void update_block_state(peer& p, uint32_t mask);

private:
    evl& loop() const { return loop_; }
    uint32_t ke_delay_ms();
    // The last step: the VPN information, or a gateway network's address.
    void vpn_setup(tunnel& t);

    peer_transport& tr_;
    evl& loop_;
    engine_ctx* ctx_ = nullptr;
    std::minstd_rand rnd_; // spreads the key-exchange start
};
