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

int openssl_verify_cb(X509_STORE_CTX* ctx, void*)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    openssl_pipe* pipe = pipe_of(ssl);
    if (!ASSERT(pipe))
        return 0;
    uint32_t r = certstore_verify(ssl, ctx, pipe->host);
    if (r != 0) {
        log_printf("tls: cert error: %d - [%p]\n", static_cast<int>(r), static_cast<void*>(pipe));
        pipe->cert_error_ = r;
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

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
        if (value == 0) {
            log_printf("tls: SSL failure: %s (in %s) - [%p]\n", SSL_state_string_long(ssl), in, p);
        } else if (value < 0) {
            int kind = SSL_get_error(ssl, value);
            if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
                char text[256];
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
    if (SSL_CTX_set_cipher_list(shared_ctx, "HIGH:!SHA:!kRSA:!ADH:!AECDH@STRENGTH") != 1)
        log_printf("tls: cipher list refused\n");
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

openssl_pipe::openssl_pipe(io_pipe* lower, const std::string& host) : host(host), io_(lower)
{
    if (!shared_ctx)
        return;
    ssl_ = SSL_new(shared_ctx);
    if (!ssl_)
        return;
    b_i_ = BIO_new(BIO_s_mem());
    b_o_ = BIO_new(BIO_s_mem());
    if (!b_i_ || !b_o_) {
        BIO_free(b_i_);
        BIO_free(b_o_);
        b_i_ = b_o_ = nullptr;
        SSL_free(ssl_);
        ssl_ = nullptr;
        return;
    }
    // An empty input buffer means "wait for more", never end of data.
    BIO_set_mem_eof_return(b_i_, -1);
    SSL_set_bio(ssl_, b_i_, b_o_);
    SSL_set_ex_data(ssl_, pipe_index, this);
    SSL_set_connect_state(ssl_);
    if (SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)
        log_printf("tls: SSL_set_tlsext_host_name(%s) failed - [%p]\n", host.c_str(), static_cast<void*>(this));
}

openssl_pipe::~openssl_pipe()
{
    if (ssl_)
        SSL_free(ssl_);
}

void openssl_pipe::open(io_pipe_cb* _cb)
{
    ref_ptr<openssl_pipe> hold(this);
    log_printf("tls: init - [%p]\n", static_cast<void*>(this));
    if (!ASSERT(_cb) || !ASSERT(io_))
        return;
    cb_ = _cb;
    io_->open(this);
    if (!ssl_) {
        // The library could not make a session: nothing can be sent.
        report_error();
        return;
    }
    // The ClientHello waits in b_o for the first flush, when the pipe below
    // reports ready.
    ERR_clear_error();
    int rc = SSL_do_handshake(ssl_);
    if (rc <= 0) {
        int err = SSL_get_error(ssl_, rc);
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
    if (!ssl_ || !cb_ || dead_)
        return 0;
    ref_ptr<openssl_pipe> hold(this);
    int32_t size = static_cast<int32_t>(data.size());
    if (!pending_.empty()) {
        pending_ += data;
        pending_write();
        return size;
    }
    ERR_clear_error();
    int n = SSL_write(ssl_, data.data(), size);
    if (n > 0) {
        if (n < size)
            pending_.append(data, n, std::string::npos);
    } else {
        pending_ = data;
        failed(SSL_get_error(ssl_, n));
    }
    flush();
    return size;
}

void openssl_pipe::close()
{
    log_printf("tls: close - [%p]\n", static_cast<void*>(this));
    io_pipe* io = io_;
    io_ = nullptr;
    cb_ = nullptr;
    if (ASSERT(io))
        io->close();
    else
        return;
    release();
}

void openssl_pipe::pause()
{
    if (io_)
        io_->pause();
}

void openssl_pipe::resume()
{
    if (io_)
        io_->resume();
}

void openssl_pipe::on_io_ready()
{
    ref_ptr<openssl_pipe> hold(this);
    if (ssl_ && !dead_)
        pending_write();
    if (cb_ && !dead_)
        cb_->on_io_ready();
}

void openssl_pipe::on_io_read(bytes& data)
{
    if (!ssl_ || dead_)
        return;
    ref_ptr<openssl_pipe> hold(this);
    if (!ASSERT(BIO_write(b_i_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size())))
        return;
    if (want_read_) {
        want_read_ = false;
        pending_write();
        if (!cb_ || dead_)
            return;
    }
    bytes plain;
    for (;;) {
        ERR_clear_error();
        plain.resize(read_size);
        int n = SSL_read(ssl_, plain.data(), read_size);
        if (n > 0) {
            plain.resize(n);
            cb_->on_io_read(plain);
            if (!cb_ || dead_)
                return;
            continue;
        }
        int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_WANT_WRITE) {
            if (flush())
                continue;
            break;
        }
        if (err != SSL_ERROR_WANT_READ && !failed(err))
            return;
        break;
    }
    pending_write();
}

void openssl_pipe::on_io_close()
{
    ref_ptr<openssl_pipe> hold(this);
    if (!cb_ || dead_)
        return;
    dead_ = true;
    // A connection that ends before the handshake did not bring up TLS;
    // for the user that is a failure, not an end of data.
    if (ssl_ && !SSL_is_init_finished(ssl_))
        cb_->on_io_error("tls", -1);
    else
        cb_->on_io_close();
}

void openssl_pipe::on_io_error(const char* text, int32_t code)
{
    ref_ptr<openssl_pipe> hold(this);
    if (!cb_ || dead_)
        return;
    dead_ = true;
    cb_->on_io_error(text, code);
}

void openssl_pipe::pending_write()
{
    while (!pending_.empty() && !dead_) {
        ERR_clear_error();
        int n = SSL_write(ssl_, pending_.data(), static_cast<int>(pending_.size()));
        if (n > 0) {
            pending_.erase(0, n);
            continue;
        }
        int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_WANT_WRITE && flush())
            continue;
        if (err == SSL_ERROR_WANT_READ)
            want_read_ = true;
        else if (err != SSL_ERROR_WANT_WRITE)
            failed(err);
        break;
    }
    flush();
}

bool openssl_pipe::failed(int err)
{
    switch (err) {
    case SSL_ERROR_WANT_READ:
        want_read_ = true;
        flush();
        return true;
    case SSL_ERROR_WANT_WRITE:
        flush();
        return true;
    case SSL_ERROR_ZERO_RETURN:
        // Send what the library still produced (its own close alert) before
        // the user hears of the end.
        flush();
        if (cb_ && !dead_) {
            dead_ = true;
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

void openssl_pipe::report_error()
{
    if (!cb_ || dead_)
        return;
    dead_ = true;
    int32_t code = -1;
    if (cert_error_ != 0) {
        code = static_cast<int32_t>(cert_error_);
    } else if (unsigned long e = ERR_peek_last_error()) {
        code = ERR_GET_REASON(e);
    }
    cb_->on_io_error("tls", code);
}

bool openssl_pipe::flush()
{
    if (!io_ || !b_o_)
        return false;
    size_t avail = BIO_ctrl_pending(b_o_);
    if (avail < 1)
        return false;
    bytes out(avail, '\0');
    int n = BIO_read(b_o_, out.data(), static_cast<int>(avail));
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
