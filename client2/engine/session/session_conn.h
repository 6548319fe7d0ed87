#pragma once

// The control connection: where the server's address comes from (the
// settings, a list in DNS, a list from a web service), which connection
// types are tried in which order, the name and proxy lookups, the pipe
// stacks of the three connection types, the connection's pipe and its
// callbacks, and the answer timer that ends a connection on which the
// servers stay silent. The session owns it and moves it through the
// session's states; the login protects the native connection's pipe once
// the keys are agreed. Loop thread only.

#include "client2/engine/session/web_request.h"
#include "client2/shared/proxy_info.h"
#include "events/evl.h"
#include "resolv/resolv.h"
#include "stack/io_pipe.h"
#include "stack/io_proxy_pipe.h"
#include "stack/io_ssl_pipe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class engine_config;
class engine_state;
class msg_crypto_v4;
struct engine_ctx;

class session_conn : public proxy_addr_cb,
                     public resolve_cb,
                     public evl_cb,
                     public io_pipe_cb,
                     public io_ssl_cb,
                     public web_request_cb {
public:
    explicit session_conn(engine_ctx& ctx);
    // Cancels its lookups and closes the connection.
    ~session_conn() override;
    session_conn(const session_conn&) = delete;
    session_conn& operator=(const session_conn&) = delete;

    // ---- Modes, lists and types (session_conn.cc) -----------------------------

    void select_conn_mode();
    // A new start: the list steps start over and the server is picked
    // afresh.
    void reset_list_steps();
    void forget_server();
    // Connects with the next connection type or server; false when nothing
    // is left to try.
    bool connect_next();
    // The server sent the client to another address (native connections).
    void redirect(uint32_t addr, uint16_t port);
    // Cancels the name and proxy lookups.
    void cancel_lookups();

    // ---- The connection --------------------------------------------------------

    // Closes the connection; the proxy's credentials go with it.
    void close();
    // The connection's pipe; null while there is none.
    io_pipe* control_io() const { return io_; }
    // Hands the session a connection that is already open, or takes it back
    // with null (tests and benchmarks drive the session over their own pipe).
    void set_control_io(io_pipe* pipe) { io_ = pipe; }
    // Reads the local address of the connection just made; false (logged)
    // when it cannot be read.
    bool read_local_address();
    // The local IPv4 address of the connection (host order), and setting it
    // for a connection handed in.
    uint32_t control_address() const { return control_addr_; }
    void set_control_address(uint32_t addr) { control_addr_ = addr; }
    // The current connection type is the native one.
    bool native() const { return native_; }
    // Puts the message protection over a native connection's pipe.
    void protect(std::unique_ptr<msg_crypto_v4> mc);
    // The proxy's credentials, for the server-directed sockets that go
    // through the same proxy.
    const std::string& proxy_credentials() const { return proxy_target_.auth; }
    // The user interfaces' request to break the connection: handled as the
    // pipe's own error.
    void break_io() { on_io_error("break_io", -1); }
    void stop_answer_timer();
    bool answer_timer_armed() const { return answer_timeout_.armed(); }

    // ---- What the synchronisation reports, and the tests read ----------------

    const std::string& lb_tag_value() const { return lb_tag_; }
    uint8_t dns_lb_step_value() const { return dns_lb_step_; }
    uint8_t web_lb_step_value() const { return web_lb_step_; }
    uint32_t dns_lb_error_value() const { return dns_lb_error_; }
    uint32_t web_lb_error_value() const { return web_lb_error_; }
    // The hash of the own TLS handshake of a proxy connection.
    const std::string& tls_traffic_hash() const { return traffic_hash_; }

private:
    bool select_conn_type();
    bool check_conn_type();
    void fall_back();
    void resolve_dns_list();
    void request_web_list();
    void connect_current();
    void connect_native();
    void connect_ssl();
    void connect_proxy();
    void resolve_proxy();
    void open_native_stack();
    void open_ssl_stack();
    void open_proxy_stack();
    void on_dc_resolved(int32_t error, const uint32_t* addrs, uint32_t count);
    void on_resolved(int32_t error, uint32_t addr, const char* name);
    void on_list_resolved(int32_t error, const char* text);
    void on_resolve_addrs(int32_t code, const uint32_t* addrs, uint32_t count) override
    {
        on_dc_resolved(code, addrs, count);
    }
    void on_resolve_addr(int32_t code, uint32_t addr, const char* name) override { on_resolved(code, addr, name); }
    void on_resolve_txt(int32_t code, const char* text) override { on_list_resolved(code, text); }
    void on_proxy_addr(const char* host, int32_t port) override;
    void on_web_request(web_request* req, bool ok, const bytes& body) override;
    // The own TLS pipe of the proxy connection.
    const dh_params* get_dh_group() override;
    bool get_dh_key(const dh_params& group, bignum& priv, bignum& pub) override;
    void on_ssl_first_record() override {}
    void run_tasklet(tasklet* t) override;
    void on_traffic_hash(const bytes& hash, const bytes& key_material) override;
    // The connection's pipe.
    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;
    // The answer timer.
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
    io_pipe* io_ = nullptr;
    int io_socket_ = -1;
    uint32_t control_addr_ = 0;      // local address of the connection
    evl_timer answer_timeout_{this};
    std::string selected_host_;      // picked from a server list (the list modes)
    std::string lb_tag_;
    uint8_t dns_lb_step_ = 0;
    uint8_t web_lb_step_ = 0;
    uint32_t dns_lb_error_ = 0;
    uint32_t web_lb_error_ = 0;
    std::unique_ptr<web_request> web_list_; // fetches the web server list
    std::vector<std::pair<std::string, uint32_t>> srv_list_;
    ::proxy_target proxy_target_;    // what the proxy connection asks the proxy for
    bool native_ = false;            // the current connection type is the native one
    std::string traffic_hash_;       // of the own TLS handshake of a proxy connection
};
