#pragma once

// What the virtual LAN asks of the session with the servers: a message
// sent on the control connection (the report of this computer's adapters)
// and the connection's local address (a gateway bridges the link that
// carries it). The session (session/server_session.h) is the one form, and
// the virtual LAN reaches it as the context's `vlan_server`. Loop thread
// only.

#include "common/msg.h"

#include <cstdint>

class vlan_server_cb {
public:
    // Sends `msg` to the servers, queued while it cannot leave now.
    virtual void send_to_servers(const bytes& msg) = 0;
    // The control connection's local IPv4 address (host order).
    virtual uint32_t control_local_address() const = 0;

protected:
    ~vlan_server_cb() = default;
};
