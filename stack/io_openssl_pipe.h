#pragma once

// A TLS client over any byte pipe, with OpenSSL fed through two memory
// buffers so that the event loop, not the library, does all socket work.
// TLS 1.2 and 1.3 only; TLS 1.2 suites limited to strong ones with forward
// secrecy and without SHA-1 MACs; the server's host name is sent (SNI) and
// its certificate chain and name are checked (win32_certstore.h).
//
// The user hears `on_io_ready` as soon as the pipe below is ready, already
// during the handshake; what it writes then waits in `pending` and goes out
// once the handshake allows. Every non-empty write is taken whole, so the
// pipe below must take every write whole too: a buffering pipe sits under
// this one in every stack.
//
// Failures reach the user once: a failed handshake, certificate check or
// protocol error as `on_io_error`("tls", code), where the code is the
// certificate check's result (0x800B010F) or the library's reason code (-1
// when it has none, also for a connection that ended inside the handshake);
// an orderly TLS close and the end of the connection after the handshake
// as `on_io_close`; errors of the pipe below unchanged.
//
// Loop thread only. Reference counted: the creator holds the first
// reference and `close` gives it up; the pipe holds one on itself during each
// callback, so the user may close it from inside any of them.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"

#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct x509_store_ctx_st X509_STORE_CTX;

extern gauge openssl_pipe_gauge;

class openssl_pipe : public io_filter_pipe {
public:
    // Takes over the creator's reference to `lower`.
    openssl_pipe(io_pipe* lower, const std::string& host);

    void open(io_pipe_cb* _cb) override;
    int32_t write(bytes& data) override;
    void close() override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    const std::string host;

    // Plaintext handed to the user per read.
    static constexpr int read_size = 8100;

private:
    ~openssl_pipe() override;

    friend int openssl_verify_cb(X509_STORE_CTX* ctx, void* arg);
    friend void openssl_info_cb(const SSL* ssl, int where, int value);

    // The library's write of `pending`; sends what the library produced.
    void pending_write();
    // Reports a failed library call of kind `err`; false when the pipe can
    // go on.
    bool failed(int err);
    // Sends what the library wrote into b_o; true when something went.
    bool flush();
    void report_error();

    SSL* ssl = nullptr;
    BIO* b_i = nullptr;
    BIO* b_o = nullptr;
    bytes pending;
    bool want_read = false;
    bool dead = false;
    uint32_t cert_error = 0;
    gauged<openssl_pipe_gauge> counted_;
};

// Returns the pipe holding the caller's reference.
openssl_pipe* openssl_pipe_create(io_pipe* lower, const std::string& host);
