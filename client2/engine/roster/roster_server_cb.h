#pragma once

// What the roster asks of the servers while it keeps the networks and the
// peers: a peer's information, a network taken online, an item of a
// network's description. The session (session/server_session.h) is the one
// form, and the roster reaches it as the context's `roster_server`. Each is
// the engine's own request (no client waits for it). Loop thread only.

#include <cstdint>
#include <string>

class roster_server_cb {
public:
    // The servers' information about the peer; the answer comes back to the
    // roster's `on_peer_info`.
    virtual void request_peer_info(const std::string& peer_id) = 0;
    // Takes the network online with the servers.
    virtual void request_net_online(const std::string& net_id) = 0;
    // One item (`code`) of the network's description.
    virtual void request_net_item(const std::string& net_id, uint8_t code) = 0;

protected:
    ~roster_server_cb() = default;
};
