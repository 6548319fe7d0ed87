/*
 * Runs a TLS client session between two memory buffers: b_i holds ciphertext from the pipe below,
 * b_o holds ciphertext for it. Incoming data goes into b_i and is decrypted by SSL_read, which
 * also drives the handshake on; outgoing data goes through SSL_write, and flush carries b_o down.
 * Plaintext that the library cannot take yet waits in pending, with want_read marking a write that
 * needs input first. The sessions share one context, whose callbacks find the pipe through the
 * session's extra data. Once dead is set, the pipe reports nothing more to its user.
 */
#include "stack/io_openssl_pipe.h"

#include "common/log.h"
#include "stack/win32_certstore.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

gauge openssl_pipe_gauge("openssl_pipe");

namespace {

// The one client context of the process, made at the first pipe and kept
// until the process ends, with the index under which each session keeps
// its pipe.
SSL_CTX* shared_ctx;
int pipe_index = -1;
std::once_flag ctx_once;

openssl_pipe* pipe_of(const SSL* ssl)
{
    return ssl ? static_cast<openssl_pipe*>(SSL_get_ex_data(ssl, pipe_index)) : nullptr;
}

} // namespace

// Runs in place of the library's own chain check, from inside whichever library call advances the
// handshake. Returning 0 makes that call fail; the result kept in cert_error then lets
// report_error name the certificate as the cause. It stands outside the unnamed namespace because
// the class declares it a friend.
int openssl_verify_cb(X509_STORE_CTX* ctx, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    openssl_pipe* pipe = pipe_of(ssl);
    if (!ASSERT(pipe))
        return 0;
    uint32_t r = certstore_verify(ssl, ctx, pipe->host);
    if (r != 0) {
        log_printf("tls: cert error: %d - [%p]\n", static_cast<int>(r), static_cast<void*>(pipe));
        pipe->cert_error = r;
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// Only logs; the failures it sees are acted on where the library call returns.
void openssl_info_cb(const SSL* ssl, int where, int value)
{
    openssl_pipe* pipe = pipe_of(ssl);
    if (!ASSERT(pipe))
        return;
    void* p = pipe;
    const char* in = where & SSL_ST_CONNECT ? "connect"
        : where & SSL_ST_ACCEPT             ? "accept"
        : where & SSL_CB_WRITE              ? "write"
        : where & SSL_CB_READ               ? "read"
                                            : "unknown";
    if (where & SSL_CB_ALERT) {
        log_printf("tls: %s %s (in %s) - [%p]\n", SSL_alert_type_string_long(value),
            SSL_alert_desc_string_long(value), in, p);
    } else if (where & SSL_CB_EXIT) {
        // A negative value can simply mean that the handshake waits for more data, so the error
        // kind is checked before anything is logged.
        if (value == 0) {
            log_printf("tls: SSL failure: %s (in %s) - [%p]\n", SSL_state_string_long(ssl), in, p);
        } else if (value < 0) {
            int kind = SSL_get_error(ssl, value);
            if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
                char text[256];
                // Peeking leaves the entry in the queue, where report_error still needs it for its
                // code.
                unsigned long e = ERR_peek_last_error();
                if (e)
                    ERR_error_string_n(e, text, sizeof text);
                else
                    snprintf(text, sizeof text, "error kind %d", kind);
                log_printf("tls: SSL error: %s, %s (in %s) - [%p]\n", text, SSL_state_string_long(ssl), in, p);
            }
        }
    } else if (where & SSL_CB_HANDSHAKE_START) {
        log_printf("tls: SSL handshake started - [%p]\n", p);
    } else if (where & SSL_CB_HANDSHAKE_DONE) {
        log_printf("tls: SSL handshake done - [%p]\n", p);
        if (const SSL_CIPHER* c = SSL_get_current_cipher(ssl))
            log_printf("tls: version: %s, SSL cipher %s (%u bits) selected\n", SSL_get_version(ssl),
                SSL_CIPHER_get_name(c), static_cast<unsigned>(SSL_CIPHER_get_bits(c, nullptr)));
    }
}

namespace {

// Runs once per process. If the context cannot be made, shared_ctx stays null, no later call tries
// again, and each pipe then reports an error when it is opened.
void make_shared_ctx()
{
    log_printf("tls: using: %s\n", OpenSSL_version(OPENSSL_VERSION));
    pipe_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    shared_ctx = SSL_CTX_new(TLS_client_method());
    if (!shared_ctx) {
        log_printf("tls: SSL_CTX_new failed\n");
        return;
    }
    SSL_CTX_set_options(shared_ctx,
        SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_min_proto_version(shared_ctx, TLS1_2_VERSION);
    // This list governs the TLS 1.2 suites; OpenSSL configures those of TLS 1.3 separately.
    if (SSL_CTX_set_cipher_list(shared_ctx, "HIGH:!SHA:!kRSA:!ADH:!AECDH@STRENGTH") != 1)
        log_printf("tls: cipher list refused\n");
    // A write that has to be repeated is repeated from pending, at another address than the
    // caller's string. Without the moving-buffer mode the library would reject the retry.
    SSL_CTX_set_mode(shared_ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_NO_AUTO_CHAIN);
    // The system's trusted authorities; SSL_CERT_FILE and SSL_CERT_DIR
    // point elsewhere (tests use a CA of their own).
    if (SSL_CTX_set_default_verify_paths(shared_ctx) != 1)
        log_printf("tls: no default certificate store\n");
    SSL_CTX_set_verify(shared_ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(shared_ctx, openssl_verify_cb, nullptr);
    SSL_CTX_set_info_callback(shared_ctx, openssl_info_cb);
    SSL_CTX_set_read_ahead(shared_ctx, 1);
    SSL_CTX_set_session_cache_mode(shared_ctx, SSL_SESS_CACHE_OFF);
}

} // namespace

openssl_pipe* openssl_pipe_create(io_pipe* lower, const std::string& host)
{
    std::call_once(ctx_once, make_shared_ctx);
    return new openssl_pipe(lower, host);
}

// Failures here only leave ssl null. There is no callback yet, so open is the place that reports
// them.
openssl_pipe::openssl_pipe(io_pipe* lower, const std::string& host) : io_filter_pipe(lower), host(host)
{
    if (!shared_ctx)
        return;
    ssl = SSL_new(shared_ctx);
    if (!ssl)
        return;
    b_i = BIO_new(BIO_s_mem());
    b_o = BIO_new(BIO_s_mem());
    if (!b_i || !b_o) {
        // The buffers belong to the constructor until SSL_set_bio hands them to the session;
        // BIO_free accepts null for the one that was not made.
        BIO_free(b_i);
        BIO_free(b_o);
        b_i = b_o = nullptr;
        SSL_free(ssl);
        ssl = nullptr;
        return;
    }
    // An empty input buffer means "wait for more", never end of data.
    BIO_set_mem_eof_return(b_i, -1);
    SSL_set_bio(ssl, b_i, b_o);
    // Must be in place before the handshake starts, since the verify and info callbacks look the
    // pipe up here.
    SSL_set_ex_data(ssl, pipe_index, this);
    SSL_set_connect_state(ssl);
    if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        log_printf("tls: SSL_set_tlsext_host_name(%s) failed - [%p]\n", host.c_str(), static_cast<void*>(this));
}

openssl_pipe::~openssl_pipe()
{
    // Frees b_i and b_o as well, which the session owns.
    if (ssl)
        SSL_free(ssl);
}

void openssl_pipe::open(io_pipe_cb* _cb)
{
    hold self(this);
    log_printf("tls: init - [%p]\n", static_cast<void*>(this));
    if (!ASSERT(_cb) || !ASSERT(io_))
        return;
    // Set before the pipe below is opened, so that an error it reports at once reaches the user.
    cb_ = _cb;
    io_->open(this);
    if (!ssl) {
        // The library could not make a session: nothing can be sent.
        report_error();
        return;
    }
    // The ClientHello waits in b_o for the first flush, when the pipe below
    // reports ready.
    ERR_clear_error();
    // With b_i still empty the handshake stops at wanting input, which also gives rc <= 0; only
    // the two real error kinds are reported.
    int rc = SSL_do_handshake(ssl);
    if (rc <= 0) {
        int err = SSL_get_error(ssl, rc);
        if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL)
            report_error();
    }
}

int32_t openssl_pipe::write(bytes& data)
{
    if (data.empty()) {
        ASSERT(!data.empty());
        return 0;
    }
    if (!ssl || !cb_ || dead)
        return 0;
    hold self(this);
    int32_t size = static_cast<int32_t>(data.size());
    // Earlier data still waits, so new data queues behind it; writing it directly would break the
    // order and change the bytes of a write the library expects to see repeated.
    if (!pending.empty()) {
        pending += data;
        pending_write();
        return size;
    }
    ERR_clear_error();
    int n = SSL_write(ssl, data.data(), size);
    if (n > 0) {
        if (n < size)
            pending.append(data, n, std::string::npos);
    } else {
        // Nothing was accepted, so the whole string is kept for the retry. During the handshake
        // this is the normal path: failed sets want_read and the next input tries again.
        pending = data;
        failed(SSL_get_error(ssl, n));
    }
    flush();
    return size;
}

void openssl_pipe::close()
{
    log_printf("tls: close - [%p]\n", static_cast<void*>(this));
    io_filter_pipe::close();
}

void openssl_pipe::on_io_ready()
{
    hold self(this);
    // The flush in here also sends the ClientHello, ahead of anything the user writes in its
    // callback.
    if (ssl && !dead)
        pending_write();
    if (cb_ && !dead)
        cb_->on_io_ready();
}

void openssl_pipe::on_io_read(bytes& data)
{
    if (!ssl || dead)
        return;
    hold self(this);
    // The memory buffer grows to take everything.
    struct int_sized {
        const bytes& b;
        const char* data() const { return b.data(); }
        int size() const { return static_cast<int>(b.size()); }
    } buf{data};
    if (!ASSERT(BIO_write(b_i, buf.data(), buf.size()) == buf.size()))
        return;
    // A stalled write goes first, now that the input it waited for has come.
    if (want_read) {
        want_read = false;
        pending_write();
        if (!cb_ || dead)
            return;
    }
    bytes plain;
    // Reads until b_i yields no more, because no further event comes for bytes already buffered. A
    // lone record of 16384 bytes reaches the user as 8100, 8100 and 184.
    for (;;) {
        ERR_clear_error();
        plain.resize(read_size);
        int n = SSL_read(ssl, plain.data(), read_size);
        if (n > 0) {
            plain.resize(n);
            cb_->on_io_read(plain);
            // The user may have closed the pipe in the callback; self keeps the object alive for
            // this test.
            if (!cb_ || dead)
                return;
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_WRITE) {
            if (flush())
                continue;
            break;
        }
        // Wanting input is the normal end of the loop and bypasses failed, so want_read stays the
        // mark of a waiting write.
        if (err != SSL_ERROR_WANT_READ && !failed(err))
            return;
        break;
    }
    // SSL_read may have finished the handshake or produced replies to it. This sends waiting
    // plaintext, and its flush runs even when pending is empty.
    pending_write();
}

void openssl_pipe::on_io_close()
{
    hold self(this);
    if (!cb_ || dead)
        return;
    dead = true;
    // A connection that ends before the handshake did not bring up TLS;
    // for the user that is a failure, not an end of data.
    if (ssl && !SSL_is_init_finished(ssl))
        cb_->on_io_error("tls", -1);
    else
        cb_->on_io_close();
}

void openssl_pipe::on_io_error(const char* text, int32_t code)
{
    hold self(this);
    if (!cb_ || dead)
        return;
    dead = true;
    cb_->on_io_error(text, code);
}

// Callers make sure that ssl exists. The loop tests dead each round because a flush can bring an
// error back from the pipe below.
void openssl_pipe::pending_write()
{
    while (!pending.empty() && !dead) {
        ERR_clear_error();
        int n = SSL_write(ssl, pending.data(), static_cast<int>(pending.size()));
        if (n > 0) {
            pending.erase(0, n);
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_WRITE && flush())
            continue;
        if (err == SSL_ERROR_WANT_READ)
            want_read = true;
        else if (err != SSL_ERROR_WANT_WRITE)
            failed(err);
        break;
    }
    flush();
}

// Returns true when the session merely waits, and false once it has ended and the user has been
// told; on false the caller must stop.
bool openssl_pipe::failed(int err)
{
    switch (err) {
    case SSL_ERROR_WANT_READ:
        want_read = true;
        flush();
        return true;
    case SSL_ERROR_WANT_WRITE:
        flush();
        return true;
    case SSL_ERROR_ZERO_RETURN:
        // Send what the library still produced (its own close alert) before
        // the user hears of the end.
        flush();
        if (cb_ && !dead) {
            dead = true;
            cb_->on_io_close();
        }
        return false;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL:
        flush();
        report_error();
        return false;
    default:
        return true;
    }
}

// A certificate result takes precedence over the library's reason code, which would only say that
// verification failed. The cast keeps the bits, so 0x800B010F arrives as -2146762481.
void openssl_pipe::report_error()
{
    if (!cb_ || dead)
        return;
    dead = true;
    int32_t code = -1;
    if (cert_error != 0) {
        code = static_cast<int32_t>(cert_error);
    } else if (unsigned long e = ERR_peek_last_error()) {
        code = ERR_GET_REASON(e);
    }
    cb_->on_io_error("tls", code);
}

// True means that bytes were moved down. The loops retry after SSL_ERROR_WANT_WRITE only on true,
// so they cannot spin when b_o is empty or the pipe below is gone.
bool openssl_pipe::flush()
{
    if (!io_ || !b_o)
        return false;
    size_t avail = BIO_ctrl_pending(b_o);
    if (avail < 1)
        return false;
    bytes out(avail, '\0');
    int n = BIO_read(b_o, out.data(), static_cast<int>(avail));
    if (n < 1)
        return false;
    if (static_cast<size_t>(n) != avail) {
        out.resize(n);
        ASSERT(0);
    }
    // The layer below takes every write whole (a buffering pipe): what it
    // returns needs no look.
    io_->write(out);
    return true;
}
