#pragma once

// The port mappings at the gateway (upnp.h) that the session asks for: the
// search for the gateway, the mapping of the current UDP socket's port and
// their removal at the session's end. Owned by the peer transport, which
// hands out `upnp()`. Loop thread only.

#include "client2/engine/transport/upnp.h"

#include <cstdint>
#include <functional>
#include <string>

class peer_transport;

class port_mappings {
public:
    port_mappings(evl& loop, peer_transport& tr) : tr_(tr), upnp_(loop) {}
    port_mappings(const port_mappings&) = delete;
    port_mappings& operator=(const port_mappings&) = delete;

    // Opens the search for the gateway (when not open yet), from
    // `local_addr`, for mappings named after `own_id`; false when it cannot.
    bool open_upnp(const std::string& own_id, uint32_t local_addr);
    // Asks the gateway to map the current UDP socket's port to this
    // machine (its address, or `fallback_addr` for a socket bound to any);
    // `done` gets the outcome (0 mapped).
    void map_udp_port(uint32_t fallback_addr, std::function<void(int32_t)> done);
    // Removes the session's port mappings and reports the end to cb
    // (on_upnp_done(1) when `flag`, else 0).
    void upnp_term(upnp_term_cb* cb, bool flag);
    // The engine's shutdown waits while the mappings are being removed; a
    // test aims the search at its own responder and watches the socket
    // close.
    bool upnp_terminating() const { return upnp_.terminating; }
    bool upnp_opened() const { return upnp_.opened(); }
    void set_ssdp_target(uint32_t ip, uint16_t port)
    {
        upnp_.ssdp_ip = ip;
        upnp_.ssdp_port = port;
    }

private:
    peer_transport& tr_;
    upnp_ctx upnp_;
    session_upnp upnp_udp_;
    session_upnp upnp_tcp_;
};
