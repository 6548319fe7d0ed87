#pragma once

// Proxy auto-configuration: fetch the configuration script, run
// FindProxyForURL for a URL in the sandboxed PAC runner and read the proxy
// list it returns. Each message is logged as a block of three lines
// ("pxy: <log>", the message, "pxy: </log>").
//
// Blocking (a download and a script run, each bounded in time): proxy
// discovery calls it on its worker thread.

#include "platform/pac_runner.h"

#include <cstdint>
#include <string>

// The script's host functions, answered with the system's name lookups.
class pac_system_host : public pac_host_cb {
public:
    bool on_pac_is_resolvable(const std::string& host) override;
    int on_pac_resolve(const std::string& host, std::string& addr) override;
    int on_pac_my_ip(std::string& addr) override;
    bool on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask) override;
};

// Error codes of the host functions.
enum : int {
    PAC_ERR_no_host_name = 12004,
    PAC_ERR_name_not_resolved = 12007,
    PAC_ERR_detection_failed = 12180,
};

// Walks a proxy list such as "DIRECT; PROXY cache:3128": entries are
// separated by ';' (white space after it skipped); an entry starting with
// "DIRECT" marks success, the first one starting with "PROXY " marks success
// and gives its address (up to ';', white space or the end) in `proxy`, and
// the walk ends there. False when the list holds neither kind; true with an
// empty `proxy` for DIRECT alone.
bool pac_list_pick(const std::string& list, std::string& proxy);

// Runs the auto-configuration for `url` (it must hold "//"; the host is the
// part behind it up to the next '/') with the script at `script_url`, or,
// when that is empty, at the location that automatic detection finds
// (wpad_detect.h). True
// on success, with the proxy's "host:port" in `proxy`, or empty for a direct
// connection.
bool proxy_autoconf_run(const std::string& url, const std::string& script_url, std::string& proxy);

// Downloads the script at `url` (http, https or file) directly, without a
// proxy, into the file `path`. 0, or a code: the HTTP status, or a failure
// of the connection. Bounded in time and size.
int pac_script_fetch(const std::string& url, const std::string& path);
