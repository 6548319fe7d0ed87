#pragma once

// Name lookups that never block the event loop. Each lookup runs on a
// short-lived worker thread of its own; its result reaches the requester on
// the thread of the loop the request names, once the thread has ended. Three kinds: all IPv4 addresses
// of a host name, the first IPv4 address with the name, and the TXT record of
// a DNS name (its strings joined with "\n").
//
// At most 16 lookups are outstanding at a time; a request beyond that is
// answered at once, from inside `resolv_start`, with code -1. A lookup that
// takes longer than the time limit is answered with a timeout code (EAI_AGAIN
// for addresses, TRY_AGAIN for TXT); its thread still counts against the 16
// until the system call returns.
//
// Codes: 0 for success, -1 when the resolver refused the request, otherwise
// the system's code (getaddrinfo's EAI_ values, negative; the DNS resolver's
// h_errno values, positive). Addresses are in host byte order.
//
// A requester calls `resolv_start` and `resolv_cancel` on the thread of its
// loop, and `resolv_cancel` before it goes away with lookups outstanding;
// their answers are then dropped. The limit and the list of outstanding
// lookups are process-wide and not locked: every loop that asks for lookups
// is turned by one thread.

#include "common/gauge.h"

#include <cstdint>

class evl;

enum resolv_kind : int {
    RESOLV_addrs = 0, // all IPv4 addresses of a host name
    RESOLV_addr = 1,  // the first IPv4 address and the name
    RESOLV_txt = 2,   // the TXT record of a name
};

// Implemented by requesters. The base versions assert: a requester received
// the result of a kind it did not ask for.
class resolve_cb {
public:
    // `addrs` is null when `count` is 0.
    virtual void on_resolve_addrs(int32_t code, const uint32_t* addrs, uint32_t count);
    // `addr` is 0 when there is none; `name` is the name asked for (empty on
    // failure, null when the request was refused).
    virtual void on_resolve_addr(int32_t code, uint32_t addr, const char* name);
    // `text` is null when the request was refused.
    virtual void on_resolve_txt(int32_t code, const char* text);
    virtual ~resolve_cb() = default;
};

// Outstanding requests, counted by the gauge "resolv_req".
extern gauge resolv_req_gauge;

constexpr int resolv_max_outstanding = 16;

// The answer comes on `loop`, the requester's.
void resolv_start(evl& loop, int kind, const char* name, resolve_cb* cb);
void resolv_cancel(resolve_cb* cb);

// How long a requester waits at most, in milliseconds (20 s unless changed).
// Process-wide; tests shorten it.
void resolv_set_time_limit(uint32_t ms);

// The number of outstanding lookups, threads still running after their time
// limit included.
int resolv_outstanding();
