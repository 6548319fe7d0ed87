#pragma once

// The test control server: the server side of the engine's control
// connection, as far as the built parts of the session need it, for the
// tests and the demo. It listens on loopback (or in a namespace) with one
// listener per connection type:
//   native    framed messages over TCP, plain or obfuscated (the engine's
//             choice; obf_pipe tells them apart);
//   tls       framed messages over TLS (OpenSSL); the same port takes the
//             engine's own TLS-like protocol that comes through an HTTP
//             proxy's tunnel;
//   redirect  a second native port, the target of the redirect rule.
// Every message is recorded in `received`; the scenario script (ts_script.h)
// says what is answered; the message table (ts_messages.h) says which
// messages are well formed.
//
// A client's session lasts as long as its connection: a logout (32), a
// close from either side or silence beyond the keep-alive limit ends it,
// and so does a new login of the same client on another connection (a new
// login is a new session). When it ends, the client goes offline in every
// network (the other members are told), the broker forgets its links and
// what waits for it through the server stays until it comes back.
//
// Runs on an event loop that the caller turns: in a test the engine's own
// loop, so engine and server take turns on one thread without locks; in
// tarnell-testserver the program's loop.

#include "common/msg.h"
#include "events/evl.h"
#include "stack/obf_stream.h"
#include "testserver/ts_broker.h"
#include "testserver/ts_conn.h"
#include "testserver/ts_login.h"
#include "testserver/ts_mobile.h"
#include "testserver/ts_networks.h"
#include "testserver/ts_probes.h"
#include "testserver/ts_script.h"
#include "testserver/ts_via_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

struct ts_received {
    uint32_t conn = 0;
    ts_kind kind = ts_kind::native;
    bytes payload;          // type byte and fields; empty for a frame too short for a type
    bool malformed = false; // a short frame, a header word that is not 0, or fields of the wrong length
    uint8_t type() const { return payload.empty() ? 0 : uint8_t(payload[0]); }
};

struct ts_options {
    uint32_t address = 0x7f000001; // every listener binds here (host order)
    uint16_t native_port = 0;      // 0: an ephemeral port
    bool tls = false;              // needs cert_file and key_file
    uint16_t tls_port = 0;
    std::string cert_file;
    std::string key_file;
    bool redirect = true;
    uint16_t redirect_port = 0;
    obf_params obf = obf_default_params;
    // Signs enrolments and the server's proofs; made at first use when null.
    std::shared_ptr<const ts_server_key> server_key;
    // A connection that sends nothing for this long is ended (ms; 0: never).
    // The engines send a keep-alive every Conn.KaServer (90 s by default).
    uint32_t keepalive_limit_ms = 300000;
};

class test_control_server;

class ts_listener : public evl_cb {
public:
    ts_listener(test_control_server& server, ts_kind kind, evl& loop);
    ~ts_listener() override;
    ts_listener(const ts_listener&) = delete;
    ts_listener& operator=(const ts_listener&) = delete;

    bool listen(uint32_t address, uint16_t port);
    uint16_t port() const { return port_; }

    void on_event(evl_sock& reg, uint32_t events) override;
    void on_timer(evl_timer&) override {}

    const ts_kind kind;

private:
    test_control_server& server_;
    evl_sock reg_{this};
    uint16_t port_ = 0;
};

class test_control_server {
public:
    explicit test_control_server(const ts_options& options, ts_script script = ts_script::login(),
        evl& loop = evl_default());
    ~test_control_server();
    test_control_server(const test_control_server&) = delete;
    test_control_server& operator=(const test_control_server&) = delete;

    // Opens the listeners; false (with a log line) when one cannot be opened.
    bool start();
    // The keep-alive limit of the connections accepted from now on.
    void set_keepalive_limit(uint32_t ms) { options_.keepalive_limit_ms = ms; }
    // The port of a listener; 0 when it is not open.
    uint16_t port(ts_kind kind) const;

    // Sends a message to every open connection.
    void send_all(const bytes& payload);
    // Answers the messages that a rule with `keep` kept, in the order they
    // came, with the server's own login replies as if they came now; those
    // of a connection that ended are dropped.
    void answer_kept();
    // Ends every connection; the listeners stay.
    void close_all();
    // Ends every connection and closes the listeners, as a server that died.
    void stop();

    size_t open_connections() const;
    // The messages of one type, in the order they came.
    std::vector<ts_received> of_type(uint8_t type) const;

    ts_script script;
    // Answers what the script does not, while script.login_replies is set;
    // holds the accounts.
    ts_login login;
    // The account's networks; with the server's own answers it answers the
    // network requests and describes a client's networks before its
    // synchronisation reply.
    ts_networks networks;
    // Connection data between two online members and its relays.
    ts_broker broker;
    // Packets between clients (42 in, 43 out), kept until their receiver
    // has a connection; forward_via sends what waits.
    ts_via_server via;
    void forward_via();
    // Probes of the clients and the server's UDP socket (ts_probes.h).
    ts_probes probes;
    // The role of a mobile client towards the engines (ts_mobile.h).
    ts_mobile mobile{login.accounts};
    // Sends each message to every open connection of its client.
    void deliver(const std::vector<ts_delivery>& out);
    // Delivers what a change of the network model sends, then hands the
    // clients that went online to the broker.
    void deliver_net(const std::vector<ts_delivery>& out);
    std::vector<ts_received> received;
    // Called after the script answered each message.
    std::function<void(ts_conn& conn, const ts_received& msg)> on_received;

    // From the listeners and connections.
    void accept(ts_kind kind, int fd);
    void on_message(ts_conn& conn, const ts_received& msg);
    // The connection ended, from either side.
    void on_conn_ended(ts_conn& conn);

private:
    // Answers `msg` by the script first when `by_script`, else by the
    // server's own login replies alone.
    void answer(ts_conn& conn, const ts_received& msg, bool by_script);
    // Ends the session of the client logged in on `conn`, if any.
    void end_session(ts_conn& conn, const char* why);

    ts_options options_;
    evl& loop_;
    SSL_CTX* tls_ctx_ = nullptr;
    std::vector<std::unique_ptr<ts_listener>> listeners_;
    std::vector<std::unique_ptr<ts_conn>> conns_;
    uint32_t next_id_ = 1;
    // Messages that a rule kept unanswered, with their connection's id.
    std::vector<std::pair<uint32_t, ts_received>> kept_;
};
