// The session's UDP set-up during the login: which address and port the
// session's UDP socket takes, and the port mapping's part in the discovery
// message.
//
// The socket itself belongs to the peer transport's UDP sockets, which are
// not here yet: until they are, the set-up reports the address and the
// configured port without opening a socket, so the servers learn where the
// session will listen and the login goes on.

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_config.h"
#include "client2/engine/engine_state.h"
#include "client2/engine/session/session_state.h"
#include "common/log.h"
#include "common/text_forms.h"

void server_session::setup_udp()
{
    set_state(STATE_udp, false);
    uint32_t addr = cfg.udp_addr;
    if (!addr)
        addr = cfg.bind_addr;
    if (!addr)
        addr = control_addr;
    udp_addr = addr;
    udp_port = cfg.udp_port;
    log_printf("ses: udp address %s:%u (no session socket yet)\n", ip4_to_text(addr).c_str(), udp_port);
    // The port mapping is not built: its context is never initialised, so
    // the discovery goes out at once.
    log_printf("ses: upnp %d %d %d\n", cfg.disable_upnp ? 0 : 1, upnp_active ? 1 : 0, upnp_result);
    set_state(STATE_udp, true);
    send_msg_disc();
}
