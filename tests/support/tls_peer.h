#pragma once

// Test helper: certificates of a test certificate authority and a TLS
// server that uses them, both from the openssl command, on 127.0.0.1.
//
// TLS clients of the program trust what SSL_CERT_FILE names; `test_ca_trusted`
// makes one authority per process, points SSL_CERT_FILE at it and must run
// before the first TLS pipe is made (the client context reads the store
// once).

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct test_cert {
    std::string cert; // PEM file
    std::string key;  // PEM file
};

class test_ca {
public:
    // `name` becomes the authority's common name.
    explicit test_ca(const std::string& name = "Tarnell Test CA");
    bool ok() const { return ok_; }
    const std::string& cert_file() const { return cert_; }
    // A server certificate with the subject alternative names `san`
    // ("DNS:localhost,IP:127.0.0.1"); false when openssl failed.
    bool issue(const std::string& file_name, const std::string& san, test_cert& out);
    // A certificate with the common name `cn` and the extension lines of
    // an openssl extension file; false when openssl failed.
    bool issue_cert(const std::string& file_name, const std::string& cn, const std::string& extensions,
                    test_cert& out);

private:
    temp_dir dir_;
    std::string cert_, key_;
    int serial_ = 1;
    bool ok_ = false;
};

// The process's trusted authority (see above). Null when it cannot be made.
test_ca* test_ca_trusted();

// openssl s_server on an ephemeral port of 127.0.0.1 with `cert`, the given
// extra arguments, run in `root` (so -HTTP serves the files there) and with
// an empty OpenSSL configuration (no system policy on versions or suites).
struct tls_server {
    tls_server(const test_cert& cert, const std::string& root, const std::vector<std::string>& args);
    bool ok() const { return port != 0; }

    std::unique_ptr<child_process> proc;
    uint16_t port = 0;
    temp_dir conf_dir;
};

// A complete HTTP response as s_server -HTTP serves it: status line,
// Content-Length and the body.
std::string http_response_file(const std::string& body);
