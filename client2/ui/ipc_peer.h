#pragma once

// The user interface's link to the engine as the core sees it: a queue for
// requests, a way to end the link, the link's state word and the client id
// that the engine's hello answer gave. The program builds one link (on the
// control socket) and hands it to the `ui` by reference; the tests hand a
// recording one.
//
// send() may be called from any thread and never blocks or fails towards
// the caller: a message that cannot be written is dropped by the link,
// which then reports its death to the listeners. close() ends a live link;
// on a dead link it does nothing. The state word and the client id are
// written by the engine link's own code (the dispatcher sets sync and
// ready) and read by anyone.

#include "client2/shared/ipc_types.h"
#include "common/msg.h"

#include <cstdint>

class ipc_peer {
public:
    virtual ~ipc_peer() = default;

    // Queues one message (type byte first) for the engine.
    virtual void send(const bytes& msg) = 0;
    virtual void close() = 0;

    // IPCS_new (0), IPCS_hello, IPCS_sync, IPCS_ready or IPCS_dead.
    virtual uint32_t state() const = 0;
    virtual void set_state(uint32_t s) = 0;
    virtual uint32_t client_id() const = 0;
    virtual void set_client_id(uint32_t id) = 0;
};
