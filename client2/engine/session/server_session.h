#pragma once

// The session with the servers: the state machine, going online and
// offline through the connection manager, the retries and keep-alives, and
// the events of the host (power, addresses, routes, logons) that move the
// session. It owns the session's parts, each a class with its own state and
// the callbacks it handles, which the other parts reach through the
// session's accessors:
//
// - session_conn (session_conn.cc): the control connection, its modes,
//   server lists, types, stacks, pipe and answer timer;
// - session_login (session_login.cc, session_udp.cc, session_sync.cc,
//   session_client_info.cc): the login, the synchronisation and the
//   client's information;
// - session_dispatch (session_msg.cc, session_sysmsg.cc): the server
//   messages' framing and dispatch and the core's own messages;
// - session_pending (session_pending.cc): the requests that wait for a
//   reply;
// - session_networks (session_networks.cc): the network operations;
// - session_sockets (session_sockets.cc): the server-directed TCP sockets;
// - session_chat (session_chat.cc): chat;
// - session_probes (session_probes.cc): the session's datagrams and probes;
//
// What the parts below ask of the session goes through session_services
// (session_services.h), which the engine owns beside the session and which
// hands each call to the part of the session that handles it.
//
// Loop thread only.

#include "client2/engine/host_services.h"
#include "client2/engine/conn_mgr.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/session/session_chat.h"
#include "client2/engine/session/session_conn.h"
#include "client2/engine/session/session_dispatch.h"
#include "client2/engine/session/session_login.h"
#include "client2/engine/session/session_networks.h"
#include "client2/engine/session/session_pending.h"
#include "client2/engine/session/session_sockets.h"
#include "client2/engine/store/session_state.h"
#include "common/msg.h"
#include "events/evl.h"

#include <cstdint>
#include <memory>
#include <string>

class engine_config;
class engine_state;
class session_probes;
struct engine_ctx;

// What going offline keeps and leaves behind.
struct offline_options {
    bool keep_tunnels = false;      // the peers, their tunnels and the networks stay
    bool keep_domains = false;      // the VPN domains stay enabled
    bool login_on_relaunch = false; // the next start logs in again
    bool on_shutdown = false;       // the engine is ending: enabled domains are remembered
    bool by_user = false;           // a user's logout: a session an error stopped ends offline too
};

// Bits of the account bits (Bits) that say which address families the
// account carries: 0x80 no IPv4, 0x20 IPv6.
inline constexpr uint32_t account_bits_family = 0xA0;

// Copies the account bits that the client reports (0x1000 and the address
// families) from `bits` into `core_bits`; 0x80 brings 0x20 with it in
// `bits`. True when `core_bits` changed.
bool account_bits_to_core(uint32_t& bits, uint32_t& core_bits);

class server_session : public evl_cb,
                       public netmon_cb,
                       public power_cb,
                       public conn_mgr_cb,
                       public logon_events_cb {
public:
    explicit server_session(engine_ctx& ctx);
    ~server_session() override;
    server_session(const server_session&) = delete;
    server_session& operator=(const server_session&) = delete;

    // ---- Lifecycle -----------------------------------------------------------

    // At the engine's start: the host's monitor and logon poller, the
    // connection manager.
    void start();
    // At the engine's shutdown, after going offline.
    void shutdown();

    // ---- State machine (server_session.cc) -----------------------------------

    bool connmgr_go_online(bool reconnect);
    void go_online(bool reconnect);
    void go_offline(const offline_options& how = {});
    void on_error(uint32_t code, bool retryable);
    // Ends the session in an error: records what failed (`source`, with
    // `detail`) in the state and handles error `code` as on_error does.
    void fail_session(error_source source, uint32_t detail, uint32_t code, bool retryable);
    // Lets the connection manager go: the session no longer asks for the
    // network (after the user went offline).
    void release_conn_mgr();
    // Replaces the connection manager (the product makes a dummy one at the
    // start; tests hand in their own).
    void set_conn_mgr(std::unique_ptr<conn_mgr> mgr) { conn_manager = std::move(mgr); }
    void go_online_delayed(int32_t delay_ms);
    void reconnect_later(int32_t delay_ms);
    void on_connmgr_failed(uint32_t error, uint32_t detail, bool retryable);
    void on_conn_state(conn_mgr* mgr, uint32_t state, uint32_t flags) override;
    void send_bits();
    void send_status();
    // Sets the session state and its step flag and publishes them.
    void set_state(uint32_t state, bool step_done);
    // Closes the control connection and forgets what waits for it.
    void close_io();
    void send_keepalive();

    void power_suspend() override;
    void power_resume() override;
    void on_ip_change() override;
    void on_rt_change() override;
    void on_logon_event(bool logged_on) override;

    // ---- The control connection (session_conn.cc) ---------------------------

    session_conn& conn() { return conn_; }
    const session_conn& conn() const { return conn_; }
    // The control connection's pipe; null while there is none.
    io_pipe* control_io() const { return conn_.control_io(); }
    // Hands the session a control connection that is already open, or takes
    // it back with null (tests and benchmarks drive the session over their
    // own pipe).
    void set_control_io(io_pipe* pipe) { conn_.set_control_io(pipe); }
    // The local IPv4 address of the control connection (host order), and
    // setting it for a connection handed in.
    uint32_t control_address() const { return conn_.control_address(); }
    void set_control_address(uint32_t addr) { conn_.set_control_address(addr); }

    // ---- Server messages (session_msg.cc) ------------------------------------

    // Frames and sends a server message (session_dispatch::send).
    void send_server_msg(const bytes& payload, bool queue) { dispatch_.send(payload, queue); }
    // A frame from the control connection (or a test's).
    void on_server_message(bytes& frame) { dispatch_.on_frame(frame); }
    session_dispatch& dispatch() { return dispatch_; }
    const session_dispatch& dispatch() const { return dispatch_; }

    // ---- Login and synchronisation (session_login.cc, session_udp.cc,
    // session_sync.cc, session_client_info.cc) ----------------------------------

    session_login& login() { return login_; }
    const session_login& login() const { return login_; }
    // The login's discovery arms the keep-alives; the logon poller looks at
    // once.
    void start_keepalives();
    void poll_logon();

    // ---- Networks (session_networks.cc) ---------------------------------------

    session_networks& networks() { return networks_; }

    // ---- Chat (session_chat.cc) ---------------------------------------------

    session_chat& chat() { return chat_; }

    // ---- The server-directed TCP sockets (session_sockets.cc) ----------------

    session_sockets& sockets() { return sockets_; }
    const session_sockets& sockets() const { return sockets_; }

    // ---- What the session holds, for the other parts and the tests -----------

    // The requests that wait for the servers' reply.
    session_pending& pending() { return pending_; }
    // The session's datagrams on the UDP sockets and the probes.
    const session_probes& probes() const { return *probes_; }
    session_probes& probes() { return *probes_; }
    // The machine suspended while the session was online.
    bool online_at_suspend() const { return suspended_online; }

    // ---- The connection's timers, for the tests that drive the session -------

    // A retry (or a delayed start) waits on its timer, for this long.
    bool retry_waits() const { return reconnect.armed(); }
    uint32_t retry_wait_ms() const { return reconnect.interval; }
    // Runs the waiting retry now, as its timer's expiry would.
    void retry_now() { on_timer(reconnect); }
    // Lets the waiting retry go without running it.
    void cancel_retry();
    // The delay that the next lost connection doubles (back to its start
    // after each login, capped), and setting it.
    int32_t retry_delay() const { return reconnect_delay; }
    void set_retry_delay(int32_t ms) { reconnect_delay = ms; }
    // The keep-alive's period, and stopping the keep-alives (the servers
    // then end the session for its silence).
    uint32_t keepalive_period_ms() const { return keepalive.interval; }
    void stop_keepalives();
    // The retry, the answer time-out or the keep-alive timer is armed.
    bool connection_timers_armed() const;

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

private:

    evl_timer reconnect{this};
    evl_timer keepalive{this};

    int32_t reconnect_delay = 7500; // doubled on each lost connection

    // After an address or route change: a retry that waits waits a little
    // longer, for the network to settle.
    void postpone_retry();
    std::unique_ptr<conn_mgr> conn_manager;
    bool suspended_online = false;
    std::unique_ptr<session_probes> probes_;

    bool handling_error = false;
    std::unique_ptr<netmon> monitor;
    std::unique_ptr<logon_poller> logon;


    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
    session_pending pending_;
    session_sockets sockets_;
    session_dispatch dispatch_;
    session_networks networks_;
    session_conn conn_;
    session_login login_;
    session_chat chat_;
};
