#pragma once

// Proxy discovery: which HTTP proxy the user's browser or system is set to
// use for reaching a host. A discovery runs on a worker thread of its own,
// which consults the Firefox profile first (proxy_firefox.h), then the
// system's settings (proxy_system.h: a manual proxy, or a configuration
// script, named or detected, run by proxy_autoconf.h; no_proxy exempts
// hosts from all three), and the answers reach the requesters on the
// thread of the loop the requests name when the thread has ended: a host
// and port, or null and 0.
//
// One discovery runs at a time, process-wide. A request made while one runs
// joins it: the same thread looks its host up too, with the script it
// fetched already, and the request is answered when that thread ends. (A
// request that comes after the thread took its last host, or from another
// loop, waits for the next discovery, which starts when this one ends.)
//
// A discovery has one deadline, its time limit (30 s unless changed) from
// its start: the bus, the DNS walk, the script's name lookup, its download
// and its runs all end by then, and so does the thread. Should the thread
// still run a little after that, its requesters are answered with null and
// 0, and it is left to end on its own while the next discovery may start.
//
// A requester starts and cancels on the thread of its loop, and calls
// `proxy_info_job_cancel` before it goes away with requests outstanding;
// their answers are then dropped. The discovery state is process-wide and
// not locked: every loop that asks for discoveries is turned by one thread.

#include "client2/shared/proxy_autoconf.h"
#include "common/gauge.h"

#include <chrono>
#include <cstdint>
#include <string>

class evl;

class proxy_addr_cb {
public:
    // The proxy found, or null and 0.
    virtual void on_proxy_addr(const char* host, int32_t port) = 0;
    virtual ~proxy_addr_cb() = default;
};

// Discovery threads, counted by the gauge "proxy_info_job".
extern gauge proxy_info_job_gauge;

// The answer comes on `loop`, the requester's.
void proxy_info_job_start(evl& loop, proxy_addr_cb* cb, const char* target);
void proxy_info_job_cancel(proxy_addr_cb* cb);

// Process-wide; tests shorten it.
void proxy_info_set_time_limit(uint32_t ms);

// One discovery as its worker thread runs it (blocking): `find` answers for
// one host at a time, and every host it is asked about shares the
// deadline and the configuration script, which is fetched once.
class proxy_discovery {
public:
    explicit proxy_discovery(std::chrono::steady_clock::time_point deadline) : autoconf_(deadline) {}

    // True with the proxy's host and port.
    bool find(const std::string& target, std::string& host, uint16_t& port);

private:
    proxy_autoconf autoconf_;
};
