#pragma once

// The real peers that the proxy and TLS pipes talk to in tests, all on
// 127.0.0.1: a TLS 1.0 server (openssl s_server, anonymous DH, reversing
// each line), an HTTP proxy (tinyproxy) and a plain echo server.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// openssl s_server -tls1 -nocert -rev on an ephemeral port. It runs with an
// empty configuration file, so no system policy raises the security level.
struct tls_rev_server {
    explicit tls_rev_server(const std::string& cipher = "ADH-AES256-SHA:@SECLEVEL=0");
    bool ok() const { return port != 0; }
    // The master secret the server logged for a client random; empty when
    // there is none.
    std::string master_secret(const std::string& client_random) const;

    temp_dir dir;
    std::unique_ptr<child_process> proc;
    uint16_t port = 0;
};

// tinyproxy on 127.0.0.1 with the given extra configuration lines.
struct http_proxy {
    explicit http_proxy(const std::vector<std::string>& lines);
    bool ok() const { return port != 0; }

    temp_dir dir;
    std::unique_ptr<child_process> proc;
    uint16_t port = 0;
};

// Echoes every byte of every connection, on a thread of its own.
struct echo_server {
    echo_server();
    ~echo_server();

    uint16_t port = 0;

private:
    void serve();
    int listen_fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The TLS 1.0 PRF computed by python3's hmac module, as an independent
// reference: `length` bytes of PRF(secret, label, seed).
std::string python_tls10_prf(const std::string& secret, const std::string& label, const std::string& seed,
    size_t length);
