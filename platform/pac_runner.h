#pragma once

// Runs a proxy auto-configuration script: a JavaScript file that defines
// FindProxyForURL(url, host) and answers a proxy list such as
// "PROXY cache:3128; DIRECT". The script runs in a sandbox of its own (the
// duktape engine, a fresh heap per run): it sees the language's built-in
// objects, the usual PAC helpers written in JavaScript (isPlainHostName,
// dnsDomainIs, localHostOrDomainIs, dnsDomainLevels, shExpMatch,
// weekdayRange, dateRange, timeRange) and four host functions that the caller
// answers (isResolvable, dnsResolve, myIpAddress, isInNet); nothing else, so
// no file, socket or process is in its reach. Each run is bounded in time
// (the engine stops a script that loops) and in memory (allocations beyond
// the limit fail inside the script).
//
// Blocking: call it on a worker thread. The host functions are called on
// the calling thread, during the run.

#include <cstddef>
#include <cstdint>
#include <string>

// What a script may ask of its host. Addresses are dotted IPv4 texts.
class pac_host_cb {
public:
    virtual ~pac_host_cb() = default;
    virtual bool on_pac_is_resolvable(const std::string& host) = 0;
    // 0 with the address, or an error code (the script then sees null).
    virtual int on_pac_resolve(const std::string& host, std::string& addr) = 0;
    // 0 with the local host's address, or an error code.
    virtual int on_pac_my_ip(std::string& addr) = 0;
    virtual bool on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask) = 0;
};

struct pac_limits {
    uint32_t time_ms = 5000;
    size_t memory = 32u << 20;
};

// Runs `script`, then FindProxyForURL(url, host). True with the text it
// returned in `list`; false with a one-line reason in `error` (syntax error,
// no FindProxyForURL, an exception, the time or memory limit, a result that
// is not a string).
bool pac_find_proxy(const std::string& script, const std::string& url, const std::string& host, pac_host_cb& cb,
    const pac_limits& limits, std::string& list, std::string& error);
