#pragma once

// The engine's raw ICMP socket, watched for reading; the user reads it
// (the server session's ICMP probes). Reference counted; the last release
// closes the socket and clears the holder's pointer. Loop thread only.

#include "common/refcnt.h"
#include "events/evl.h"

#include <cstdint>

class icmp_sock;

class icmp_sock_cb {
public:
    virtual ~icmp_sock_cb() = default;
    virtual void on_icmp_read(icmp_sock& s) = 0;
};

class icmp_sock final : public evl_cb, public ref_counted {
public:
    // Takes over `fd` and watches it. `holder`, when given, is the engine's
    // pointer to its one ICMP socket, cleared when this one goes.
    icmp_sock(evl& loop, icmp_sock_cb* user, int fd, icmp_sock** holder = nullptr);
    ~icmp_sock() override;

    int fd() const { return ev_.sock; }

private:
    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    evl_sock ev_{this};
    icmp_sock_cb* user_;
    icmp_sock** holder_;
};
