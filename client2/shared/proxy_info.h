#pragma once

// Proxy discovery: which HTTP proxy the user's browser or system is set to
// use for reaching a host. Each request runs on a worker thread of its own,
// which consults the Firefox profile first (proxy_firefox.h), then the
// system's settings (proxy_system.h: a manual proxy, or a configuration
// script, named or detected, run by proxy_autoconf.h; no_proxy exempts
// hosts from all three), and the answer reaches the requester on
// the thread of the loop the request names when the thread has ended: a host
// and port, or null and 0.
//
// A discovery that takes longer than the time limit (30 s unless changed) is
// answered with null and 0 at the limit; its thread finishes on its own and
// its result is dropped.
//
// A requester starts and cancels on the thread of its loop, and calls
// `proxy_info_job_cancel` before it goes away with requests outstanding;
// their answers are then dropped. The list of live jobs is process-wide and
// not locked: every loop that asks for discoveries is turned by one thread.

#include "common/gauge.h"

#include <cstdint>
#include <string>

class evl;

class proxy_addr_cb {
public:
    // The proxy found, or null and 0.
    virtual void on_proxy_addr(const char* host, int32_t port) = 0;
    virtual ~proxy_addr_cb() = default;
};

// Live jobs, counted by the gauge "proxy_info_job".
extern gauge proxy_info_job_gauge;

// The answer comes on `loop`, the requester's.
void proxy_info_job_start(evl& loop, proxy_addr_cb* cb, const char* target);
void proxy_info_job_cancel(proxy_addr_cb* cb);

// Process-wide; tests shorten it.
void proxy_info_set_time_limit(uint32_t ms);

// The discovery itself, as the worker thread runs it (blocking). True with
// the proxy's host and port.
bool proxy_discover(const char* target, std::string& host, uint16_t& port);
