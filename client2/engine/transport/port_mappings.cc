// The port mappings at the gateway that the session asks for (see
// port_mappings.h).

#include "client2/engine/transport/port_mappings.h"

#include "client2/engine/transport/peer_transport.h"

#include <utility>

bool port_mappings::open_upnp(const std::string& own_id, uint32_t local_addr)
{
    upnp_.own_id = own_id;
    return upnp_.opened() || upnp_.start(local_addr);
}

void port_mappings::map_udp_port(uint32_t fallback_addr, std::function<void(int32_t)> done)
{
    udp_sock* s = tr_.current_udp_socket();
    session_upnp& r = upnp_udp_;
    r.add = true;
    r.tcp = false;
    r.port = s->port();
    r.client = s->ip() ? s->ip() : fallback_addr;
    r.client_port = s->port();
    r.active = true;
    r.done = std::move(done);
    upnp_.request(&r);
}

void port_mappings::upnp_term(upnp_term_cb* cb, bool flag)
{
    // The session's requests end here: no result may reach a session that
    // has gone on.
    upnp_.cancel(&upnp_udp_);
    upnp_udp_.active = false;
    uint32_t value = flag ? 1 : 0;
    if (!upnp_.opened()) {
        // Nothing to remove; the caller still waits for its end.
        cb->on_upnp_done(static_cast<int>(value));
        return;
    }
    upnp_.term(cb, value);
}
