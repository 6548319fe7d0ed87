#pragma once

// A listening TCP socket on the event loop that hands every connection it
// accepts to its owner. The user interface's browser login listens on a
// loopback port of the system's choice for the browser's redirect.
//
// The owner builds it with a bound socket, starts it once and destroys it
// on the loop's thread. The listener owns its socket and closes it when it
// goes; an accepted socket belongs to the callback from the moment
// `on_accept` is called.

#include "events/evl.h"

#include <cstdint>

class tcp_srv_cb {
public:
    virtual ~tcp_srv_cb() = default;
    virtual void on_accept(int fd) = 0;
};

class tcp_srv final : public evl_cb {
public:
    // `fd` must be bound; a negative one is reported and start() then fails.
    tcp_srv(int fd, tcp_srv_cb* cb, evl& loop = evl_default());
    ~tcp_srv() override;

    // Non-blocking mode, listen with a backlog of 5, watch. False (logged,
    // nothing watched) when a step fails.
    bool start();

    // One accept per readable event; the rest wait for the next events.
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    int fd() const { return ev.sock; }

private:
    evl_sock ev;
    tcp_srv_cb* cb;
};
