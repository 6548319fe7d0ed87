#pragma once

// The receive path of every link (transport_recv.cc): the receive limiter,
// the SA by SPI, the 64-packet replay window, the MAC, decryption and
// padding, inflation, promotion of new SAs; a legacy peer's packets in the
// older format (transport_legacy.cc); then the dispatch of the payload by
// type and level to the part that takes it (transport_dispatch.cc), the
// VPN payloads to the peer's domain (transport_vpn.cc). Packets are checked
// and unprotected in place, in the buffer they arrived in. Owned by the
// peer transport, which hands out `receiver()`. Loop thread only.

#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/tun_zip.h"
#include "common/msg.h"

#include <cstdint>
#include <memory>

struct engine_ctx;
class peer_transport;

class link_receiver {
public:
    link_receiver(evl& loop, peer_transport& tr);
    link_receiver(const link_receiver&) = delete;
    link_receiver& operator=(const link_receiver&) = delete;

    // By the transport: the engine it serves.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    // Checks and unprotects the packet in place and dispatches its payload.
    void on_link_packet(uint8_t* pkt, size_t len, struct link* l);
    // What a receive batch found for a packet before its turn came: the SA
    // whose keys checked it, the MAC's verdict (the packet was decrypted in
    // place when it held and `decrypted`) and the receive limiter's.
    struct rx_opened {
        const tun_sa* sa;
        uint64_t serial;
        bool mac_ok;
        bool decrypted;
        bool allowed;
    };
    // on_link_packet, with what a receive batch already did (null: nothing).
    void link_packet(uint8_t* pkt, size_t len, struct link* l, const rx_opened* opened);
    void legacy_link_recv(uint8_t* pkt, size_t len, struct link* l);
    // The payload dispatch by type and level. A payload below the least
    // level of its type is dropped.
    void tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len);

    // The servers' flags word (the synchronisation reply's last field),
    // which the session hands on: bit 0 says no peer still speaks tunnel
    // protocol 1.
    void set_server_flags(uint32_t flags) { server_flags_ = flags; }

private:
    evl& loop() const { return loop_; }
    // The first packet under a promoted inbound SA with `spi` arrived:
    // completes the exchange in progress when it made that SA.
    void exchange_new_sa_used(tunnel& t, uint16_t spi);
    void mac_fallback(const uint8_t* pkt, size_t len, struct link& l);
    // Payloads 0x80, 0x87 and 0x89 to the peer's VPN domain.
    void on_vpn_payload(peer& p, const uint8_t* payload, size_t len);

    peer_transport& tr_;
    evl& loop_;
    engine_ctx* ctx_ = nullptr;
    tun_zip zip_;                       // inflates received payloads
    std::unique_ptr<uint8_t[]> rx_zip_; // inflated payloads
    bytes legacy_rx_;
    uint32_t server_flags_ = 0;
};
