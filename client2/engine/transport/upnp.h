#pragma once

// Port mapping on the local Internet gateway, as the engine core uses it:
// the context's terminating flag holds the shutdown's loop turns, and the
// transport's `upnp_term` removes the session's mappings and reports the end
// to a `upnp_term_cb`.

#include <cstdint>

class upnp_term_cb {
public:
    virtual ~upnp_term_cb() = default;
    // result 0: termination done; 1: the port mapping of the login finished.
    virtual void on_upnp_done(int result) = 0;
};

// A port-mapping request of the session (one for UDP, one for TCP).
struct upnp_req {
    uint16_t port = 0;
    bool active = false;
};

struct session_upnp : upnp_req {};

struct upnp_ctx {
    bool opened = false;
    bool terminating = false; // port mappings are being removed
};
