#pragma once

// Test helper: the browser login's web service of the project's own
// (login_web_service.py) and the tests' browser (test_browser.py), both
// python3 with the standard library only, on 127.0.0.1.
//
// The service speaks HTTPS with a certificate of the process's trusted test
// authority (test_ca_trusted), for the address 127.0.0.1, so WS.HomeSite is
// "127.0.0.1:<port>". It prints one line for each request it serves; a test
// follows them with `event`. Faults are scripted per service (see the
// script's header), each used by the first request of its kind. Its
// notification pages (GET /notification?n=N) hold links to its own login
// and sign-up pages and to the same pages under another host name.

#include "support/child_process.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The build's values that the client and the service must share.
struct login_web_names {
    std::string start_path;
    std::string exchange_path;
    std::string deploy_path;
    std::string cookie;
    std::string session_member;
};

class login_web_service {
public:
    explicit login_web_service(const login_web_names& names, const std::string& script = "{}");
    bool ok() const { return port != 0; }
    std::string home_site() const { return "127.0.0.1:" + std::to_string(port); }

    // The next line that begins with `prefix` after the last one found,
    // waiting at most `timeout_ms`; false when none came.
    bool event(const std::string& prefix, std::string& line, int timeout_ms = 10000);
    // Whether any line so far begins with `prefix` (reads what is there).
    bool saw(const std::string& prefix);
    const std::string& output() const { return proc->output(); }

    std::unique_ptr<child_process> proc;
    uint16_t port = 0;

private:
    size_t read_ = 0;
};

// The value of `name=` in an event line, up to the next blank.
std::string event_value(const std::string& line, const std::string& name);

// The public key of the service's certificate as base64 of the SHA-256 of
// its SubjectPublicKeyInfo: what Chromium's
// --ignore-certificate-errors-spki-list takes, since a web engine trusts
// its own store and not the tests' authority. Empty when there is none.
std::string login_web_service_spki();

// The command line of the tests' browser, which fetches `url` and follows
// its redirects, trusting the test authority.
std::vector<std::string> test_browser_argv(const std::string& url);
