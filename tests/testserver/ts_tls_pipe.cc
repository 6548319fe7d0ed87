/*
 * Runs a TLS server session between a lower pipe and the user's callback. Received bytes go into
 * the session's read buffer, drive advances the handshake and then hands plaintext up, and flush
 * moves the session's output to the lower pipe. Writes made before the handshake ends collect in
 * pending_. Once dead_ is set, the user hears nothing more.
 */
#include "testserver/ts_tls_pipe.h"

#include "common/log.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

SSL_CTX* ts_tls_context(const std::string& cert_file, const std::string& key_file)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    // TLS 1.0 with anonymous Diffie-Hellman is what the engine speaks inside
    // a proxy's tunnel; it needs the lowest security level.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_dh_auto(ctx, 1);
    // The certificate is loaded before the key, so OpenSSL can check that the two belong together.
    if (SSL_CTX_set_cipher_list(ctx, "HIGH:ADH-AES256-SHA:@SECLEVEL=0") != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        log_printf("tsv: cannot load %s / %s\n", cert_file.c_str(), key_file.c_str());
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(ctx, 0);
    return ctx;
}

ts_tls_pipe::ts_tls_pipe(io_pipe* lower, SSL_CTX* ctx) : io_(lower)
{
    ssl_ = SSL_new(ctx);
    if (!ssl_)
        return;
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // An empty read buffer must mean "more may come", not end of file; SSL_get_error then gives
    // SSL_ERROR_WANT_READ, on which drive waits.
    BIO_set_mem_eof_return(in, -1);
    // The session owns both buffers from here, and SSL_free releases them with it.
    SSL_set_bio(ssl_, in, out);
    SSL_set_accept_state(ssl_);
}

ts_tls_pipe::~ts_tls_pipe()
{
    if (ssl_)
        SSL_free(ssl_);
}

void ts_tls_pipe::open(io_pipe_cb* cb)
{
    // Set before the lower pipe opens, so a callback made during open finds its user.
    cb_ = cb;
    io_->open(this);
}

int32_t ts_tls_pipe::write(bytes& data)
{
    if (dead_ || !ssl_)
        return 0;
    ref_ptr<ts_tls_pipe> hold(this);
    pending_ += data;
    if (done_ && !pending_.empty()) {
        ERR_clear_error();
        int n = SSL_write(ssl_, pending_.data(), static_cast<int>(pending_.size()));
        if (n > 0)
            pending_.erase(0, static_cast<size_t>(n));
        flush();
    }
    // Counts data as accepted even while it still waits in pending_; 0 means the session is dead
    // or was never created.
    return static_cast<int32_t>(data.size());
}

void ts_tls_pipe::close()
{
    // Both pointers are cleared first, so a callback during the lower close reaches no user.
    // release comes last because it may destroy this object.
    io_pipe* io = io_;
    io_ = nullptr;
    cb_ = nullptr;
    if (io)
        io->close();
    release();
}

void ts_tls_pipe::pause()
{
    if (io_)
        io_->pause();
}

void ts_tls_pipe::resume()
{
    if (io_)
        io_->resume();
}

void ts_tls_pipe::on_io_ready() { flush(); }

void ts_tls_pipe::on_io_read(bytes& data)
{
    // The user may close the pipe inside a callback; this reference keeps the object alive until
    // drive returns.
    ref_ptr<ts_tls_pipe> hold(this);
    if (dead_ || !ssl_)
        return;
    BIO_write(SSL_get_rbio(ssl_), data.data(), static_cast<int>(data.size()));
    drive();
}

void ts_tls_pipe::on_io_close()
{
    ref_ptr<ts_tls_pipe> hold(this);
    // After a TLS close or a failure the user has already been told, so the end of the connection
    // below stays silent.
    if (cb_ && !dead_)
        cb_->on_io_close();
    dead_ = true;
}

void ts_tls_pipe::on_io_error(const char* text, int32_t code)
{
    ref_ptr<ts_tls_pipe> hold(this);
    if (cb_ && !dead_)
        cb_->on_io_error(text, code);
    dead_ = true;
}

std::string ts_tls_pipe::version() const { return done_ ? SSL_get_version(ssl_) : ""; }

std::string ts_tls_pipe::cipher() const
{
    const SSL_CIPHER* c = done_ ? SSL_get_current_cipher(ssl_) : nullptr;
    return c ? SSL_CIPHER_get_name(c) : "";
}

void ts_tls_pipe::drive()
{
    if (!done_) {
        ERR_clear_error();
        int rc = SSL_do_handshake(ssl_);
        // Sent before the result is looked at, so the alert of a failed handshake also reaches the
        // peer.
        flush();
        if (rc != 1) {
            int err = SSL_get_error(ssl_, rc);
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
                fail();
            return;
        }
        done_ = true;
        log_printf("tsv: tls %s %s\n", version().c_str(), cipher().c_str());
        if (!pending_.empty()) {
            bytes none;
            // Adds nothing, but with done_ now set it sends what was waiting.
            write(none);
        }
    }
    char buf[16384];
    // One arrival can hold several records, so reading goes on until the session wants more. cb_
    // is tested again because on_io_read may have closed the pipe.
    while (cb_ && !dead_) {
        ERR_clear_error();
        int n = SSL_read(ssl_, buf, sizeof buf);
        if (n > 0) {
            bytes plain(buf, static_cast<size_t>(n));
            cb_->on_io_read(plain);
            continue;
        }
        int err = SSL_get_error(ssl_, n);
        if (err == SSL_ERROR_ZERO_RETURN) {
            dead_ = true;
            cb_->on_io_close();
        } else if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            fail();
        }
        break;
    }
    // Reading can itself produce output, such as an alert; after a close this does nothing.
    flush();
}

void ts_tls_pipe::flush()
{
    if (!ssl_ || !io_)
        return;
    BIO* out = SSL_get_wbio(ssl_);
    char buf[16384];
    int n;
    while (io_ && (n = BIO_read(out, buf, sizeof buf)) > 0) {
        bytes b(buf, static_cast<size_t>(n));
        io_->write(b);
    }
}

void ts_tls_pipe::fail()
{
    // The queue was cleared before the failed call, so old errors are not reported; -1 stands for
    // an empty queue.
    unsigned long e = ERR_peek_last_error();
    char text[256] = "no reason";
    if (e)
        ERR_error_string_n(e, text, sizeof text);
    log_printf("tsv: tls failed: %s\n", text);
    dead_ = true;
    if (cb_)
        cb_->on_io_error("tls", e ? static_cast<int32_t>(ERR_GET_REASON(e)) : -1);
}
