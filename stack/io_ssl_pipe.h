#pragma once

// The own TLS pipe: a client of a small subset of TLS 1.0 that carries the
// engine's server connection through an HTTP proxy's tunnel. One suite,
// TLS_DH_anon_WITH_AES_256_CBC_SHA (0x003A): anonymous Diffie-Hellman, no
// certificates, session ids, extensions, compression or renegotiation.
// Two additions of its own: every write goes out behind an empty
// application-data record, and when the handshake is done the user gets,
// through io_ssl_cb::on_traffic_hash and before on_io_ready, the SHA-1 of
// every record byte that crossed the wire and 1024 bytes of the key
// expansion, from which it keys its own packet protection.
//
// A filter over its lower pipe (a proxy tunnel), owned by its user and used
// on the loop thread. Reference counted (io_filter_pipe.h), but it keeps the
// pipe below until its own end: close() destroys it, and closes the pipe
// below, at once, or when the last of its calls on the stack returns, so the
// user may close it from inside any callback. Failures reach the user once, through
// on_io_error: "ssl_error" with the alert the pipe sent, "ssl_alert" with
// level * 256 + description of an alert received, and the others listed in
// ssl_pipe.cc.

#include "common/gauge.h"
#include "common/msg.h"
#include "crypto/dh.h"
#include "stack/io_filter_pipe.h"
#include "stack/tasklet.h"

#include <cstdint>
#include <memory>
#include <string_view>

class digest_ctx;
class ssl_cipher_state;

// What the user of an ssl_pipe provides besides its io_pipe_cb. Called on
// the loop thread.
class io_ssl_cb {
public:
    // Only a server would ask for a group; the client never calls it.
    virtual const dh_params* get_dh_group() = 0;
    // A chance to supply the private and public value for the server's
    // group; true means `priv` and `pub` were filled.
    virtual bool get_dh_key(const dh_params& group, bignum& priv, bignum& pub) = 0;
    // The first record arrived. The user may close the pipe here.
    virtual void on_ssl_first_record() = 0;
    // Run `t->run()` and then `t->finish()`, now or later; `finish` on the
    // loop thread.
    virtual void run_tasklet(tasklet* t) = 0;
    // The handshake is complete: the 20-byte traffic hash and the 1024
    // bytes of key material. The user may close the pipe here, which stops
    // the handshake before on_io_ready.
    virtual void on_traffic_hash(const bytes& hash, const bytes& key_material) = 0;
    virtual ~io_ssl_cb() = default;
};

enum ssl_state : uint32_t {
    CLI_want_ready = 0x40,
    CLI_want_srv_hello = 0x41,
    CLI_want_srv_kx = 0x42,
    CLI_dh_public = 0x143,
    CLI_dh_shared = 0x144,
    CLI_keys = 0x145,
    CLI_want_srv_done = 0x46,
    CLI_want_srv_ccs = 0x47,
    CLI_want_srv_finished = 0x48,
    SSL_ready = 0xF0,
    SSL_dead = 0x1F1,
    SSL_closed = 0x1F2,
};

// States with this bit hold received records back: the two end states and
// those in which a Diffie-Hellman step is outstanding.
constexpr uint32_t ssl_state_hold = 0x100;

// The largest write that fits one record: a 16-bit length less the MAC and
// the largest padding. Longer writes go out as several records.
constexpr size_t ssl_max_record_plain = 65535 - 36;

extern gauge ssl_pipe_gauge;

class ssl_pipe final : public io_filter_pipe, private tasklet, private gauged<ssl_pipe_gauge> {
public:
    // Takes over the creator's reference to `lower`; `ssl_cb` must outlive
    // the pipe.
    ssl_pipe(io_pipe* lower, io_ssl_cb* ssl_cb);

    void open(io_pipe_cb* _cb) override;
    // Takes the whole string or nothing: only when the handshake is done
    // and no earlier records still wait for the lower pipe.
    int32_t write(bytes& data) override;
    void close() override;
    bool room(uint32_t count) override;

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    uint32_t state() const { return state_; }

private:
    ~ssl_pipe() override;

    // Record layer.
    void parse_records();
    void process_record(uint8_t* rec, size_t frag_len);
    bool seal(uint8_t type, std::string_view plain);
    bool ssl_flush();
    void ssl_fatal(uint8_t description);

    // Handshake.
    void run() override;
    void finish() override;
    void start_handshake();
    bool ensure_digests();
    bool append_hs(uint8_t type, std::string_view body);
    void parse_handshake();
    void on_server_hello(std::string_view body);
    void on_server_kx(std::string_view body);
    void on_server_done(std::string_view body);
    void on_change_cipher_spec();
    void on_finished(std::string_view body);
    bool derive_keys();
    bool handshake_hash(bytes& out, bool saved) const;
    void wipe_handshake();

    io_ssl_cb* ssl_cb;

    uint32_t state_ = CLI_want_ready;
    bool done = false;
    bool in_parse = false;
    bool in_hs_parse = false;
    bool first_rx = false;
    // A failure of the Diffie-Hellman step, found by run() and reported by
    // finish() on the loop thread.
    const char* dh_failure = nullptr;

    std::unique_ptr<ssl_cipher_state> rx, tx, rx_next, tx_next;

    bytes rx_buf;
    size_t rx_pos = 0; // bytes of rx_buf already processed
    bytes hs_buf;
    bytes hs_out;
    bytes tx_buf;
    bytes app_buf;

    bytes client_random;
    bytes server_random;
    dh_params group; // the server's
    bignum x, X, Ys, Z;
    bytes master_secret;
    bytes key_material;
    std::unique_ptr<digest_ctx> hshk_h0, hshk_h1;
    bytes saved_h0, saved_h1;
    std::unique_ptr<digest_ctx> traffic_hash;
};
