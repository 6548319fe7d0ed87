#pragma once

// Proxy auto-configuration: fetch the configuration script, run
// FindProxyForURL for a URL in the sandboxed PAC runner and read the proxy
// list it returns. Each message is logged as a block of three lines
// ("pxy: <log>", the message, "pxy: </log>").
//
// Blocking (name lookups, a download and script runs, each bounded in time
// and all within the discovery's deadline): proxy discovery calls it on its
// worker thread.

#include "platform/pac_runner.h"

#include <chrono>
#include <cstdint>
#include <string>

using pac_deadline = std::chrono::steady_clock::time_point;

// The script's host functions, answered with the system's name lookups,
// none of which waits past `deadline`.
class pac_system_host : public pac_host_cb {
public:
    explicit pac_system_host(pac_deadline deadline) : deadline_(deadline) {}
    bool on_pac_is_resolvable(const std::string& host) override;
    int on_pac_resolve(const std::string& host, std::string& addr) override;
    int on_pac_my_ip(std::string& addr) override;
    bool on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask) override;

private:
    bool first_ip4(const std::string& host, std::string& dotted);
    pac_deadline deadline_;
};

// Error codes of the host functions.
enum : int {
    PAC_ERR_no_host_name = 12004,
    PAC_ERR_name_not_resolved = 12007,
    PAC_ERR_detection_failed = 12180,
};

// The scheme of a script's location, read without regard to case as URL
// schemes are. Every place that takes or fetches a location judges it by
// this one reading, so a location that is taken is also fetched.
enum pac_scheme : int {
    PAC_SCHEME_none = 0, // anything else, or no scheme
    PAC_SCHEME_http,
    PAC_SCHEME_https,
    PAC_SCHEME_file,
};
pac_scheme pac_location_scheme(const std::string& url);

// Walks a proxy list such as "DIRECT; PROXY cache:3128": entries are
// separated by ';' (white space after it skipped); an entry starting with
// "DIRECT" marks success, the first one starting with "PROXY " marks success
// and gives its address (up to ';', white space or the end) in `proxy`, and
// the walk ends there. False when the list holds neither kind; true with an
// empty `proxy` for DIRECT alone.
bool pac_list_pick(const std::string& list, std::string& proxy);

// The auto-configuration of one discovery: the script is located and
// fetched for the first URL it is asked about and run for that one and every
// later one, so that hosts that join a running discovery cost a script run
// each, not a download. Used by one thread at a time.
class proxy_autoconf {
public:
    explicit proxy_autoconf(pac_deadline deadline) : deadline_(deadline) {}

    // Runs the auto-configuration for `url` (it must hold "//"; the host is
    // the part behind it up to the next '/') with the script at
    // `script_url`, or, when that is empty, at the location that automatic
    // detection finds (wpad_detect.h). True on success, with the proxy's
    // "host:port" in `proxy`, or empty for a direct connection.
    bool run(const std::string& url, const std::string& script_url, std::string& proxy);

private:
    bool load(const std::string& given_url);

    pac_deadline deadline_;
    enum { SCRIPT_untried, SCRIPT_loaded, SCRIPT_failed } state_ = SCRIPT_untried;
    std::string given_url_;
    std::string script_;
};

// Downloads the script at `url` (http, https or file) directly, without a
// proxy, into the file `path`. 0, or a code: the HTTP status, or a failure
// of the connection. Bounded in time (10 s, and never past `deadline`) and
// size.
int pac_script_fetch(const std::string& url, const std::string& path, pac_deadline deadline);
