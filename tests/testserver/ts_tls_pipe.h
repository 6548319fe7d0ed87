#pragma once

// The server side of TLS for the test control server: a filter that runs an
// OpenSSL server session over memory buffers on any byte pipe (a buffering
// pipe over TCP). The same session answers the engine's TLS client (TLS 1.2
// and 1.3 with the server's certificate) and, through a proxy's tunnel, the
// engine's own TLS-like client (TLS 1.0, anonymous Diffie-Hellman), because
// the context allows both.
//
// The user hears on_io_read with the plaintext once the handshake is done;
// what it writes before that waits. A failed handshake or protocol error is
// on_io_error("tls", library reason), a TLS close or the end of the
// connection on_io_close. Loop thread only; reference counted like the
// other pipes, so the user may close it from inside its callbacks.

#include "common/refcnt.h"
#include "stack/io_pipe.h"

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// A server context with the certificate and key (PEM files); null when they
// cannot be loaded. The caller frees it with SSL_CTX_free.
SSL_CTX* ts_tls_context(const std::string& cert_file, const std::string& key_file);

class ts_tls_pipe : public io_pipe, public io_pipe_cb, public ref_counted {
public:
    // Takes over the creator's reference to `lower`.
    ts_tls_pipe(io_pipe* lower, SSL_CTX* ctx);

    void open(io_pipe_cb* cb) override;
    int32_t write(bytes& data) override;
    void close() override;
    void pause() override;
    void resume() override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    // The protocol and suite agreed, once the handshake is done.
    std::string version() const;
    std::string cipher() const;

private:
    ~ts_tls_pipe() override;

    void drive();
    void flush();
    void fail();

    io_pipe* io_;
    io_pipe_cb* cb_ = nullptr;
    SSL* ssl_ = nullptr;
    bytes pending_;
    bool done_ = false;
    bool dead_ = false;
};
