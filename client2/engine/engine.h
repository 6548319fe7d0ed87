#pragma once

// The engine: the one object that holds the session with the servers, the
// user-interface clients, the networks, peers and VPN domains, and that
// receives every callback of the layers below it.
//
// The host builds it over a loop, the settings and the state, gives it the
// pipe server, loads the settings and the state, calls `start`, turns the
// loop in turns of at most 500 ms while `running` holds, and calls
// `shutdown` once at the end. Everything here runs on the loop's thread
// without locks; worker threads only ever signal the loop.
//
// The class is declared here once and defined across files by subject:
// engine.cc (construction, start, shutdown), engine_timers.cc,
// engine_ipc.cc (the client list), engine_ipc_dispatch.cc (the requests'
// dispatcher and its own handlers), engine_events.cc and engine_stats.cc
// (events to the clients). The request handlers of the other subjects live
// in files of their own and join the dispatch table (ipc_handlers.h).
// Operations whose subsystem is not built yet are defined by the unbuilt_*
// files, which log that the part is missing and report failure; each later
// subsystem replaces its file.
//
// Sections below follow the subsystems; add new members to the section they
// belong to.

#include "client2/engine/adapter/adapter.h"
#include "client2/engine/azure_check.h"
#include "client2/engine/conn_mgr.h"
#include "client2/engine/host_services.h"
#include "client2/shared/ipc_types.h"
#include "client2/engine/session/network.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/updater.h"
#include "client2/engine/transport/upnp.h"
#include "client2/engine/vlan/vpn_domain.h"
#include "client2/engine/web_request.h"
#include "client2/shared/http_get.h"
#include "client2/shared/proxy_info.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/suite_ctx.h"
#include "common/msg.h"
#include "common/rate_limiter.h"
#include "common/refcnt.h"
#include "events/evl.h"
#include "resolv/resolv.h"
#include "stack/io_pipe.h"
#include "stack/io_proxy_pipe.h"
#include "stack/io_ssl_pipe.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class engine_config;
class engine_state;
class ipc_peer;
class ipc_server;

class engine : public proxy_addr_cb,
               public resolve_cb,
               public evl_cb,
               public io_pipe_cb,
               public io_ssl_cb,
               public vpn_domain_cb,
               public netmon_cb,
               public updater_cb,
               public power_cb,
               public netdev_cb,
               public ip_pool_cb,
               public conn_mgr_cb,
               public web_request_cb,
               public logon_events_cb,
               public upnp_term_cb,
               public http_get_cb,
               public azure_check_cb {
public:
    engine(evl& loop, engine_config& cfg, engine_state& st);
    ~engine() override;

    // ---- Lifecycle (engine.cc) ------------------------------------------

    // Called once by the host on the loop thread. False: the engine cannot
    // run and the host ends the process.
    bool start();
    // Called once by the host after its loop has ended.
    void shutdown();

    // What the host hands in before `start`: the pipe server and the
    // version tag of its settings.
    ipc_server* server = nullptr;
    std::string version_tag;
    // Installs the crash hooks with the configuration folder and the
    // version tag; none in tests that run inside a test program.
    std::function<void(const std::string& folder, const std::string& version)> install_crash_handler;

    engine_config& cfg;
    engine_state& st;

    bool avc_sync_sent = false;
    bool avc_pending = false;
    bool running = false;       // set when start has completed; never cleared
    bool handling_error = false;

    // ---- User-interface clients (engine_ipc.cc, ipc_peer.cc) -------------

    void ipc_add_client(io_pipe* pipe);
    void ipc_del_client(ipc_peer* client);

    std::set<ipc_peer*> ipc_peers;
    uint32_t next_client_id = 1;
    std::deque<ipc_peer*> ipc_pending; // waiting for a server reply; entries may be null
    ipc_peer* ipv6_waiter = nullptr;
    ipc_peer* remote_test_target = nullptr;
    std::set<ipc_peer*> stats_all;     // clients that want the statistics of every peer

    void ipc_pending_push(ipc_peer* client) { ipc_pending.push_back(client); }

    // ---- Requests (engine_ipc_dispatch.cc) -------------------------------

    void ipc_dispatch(ipc_peer* client, const bytes& msg);
    void ipc_on_hello(ipc_peer* client, parser& p);
    void ipc_on_sync(ipc_peer* client, parser& p);
    // [148][code] to a client that is not dead.
    void ipc_refuse(ipc_peer* client, uint8_t code);

    uint32_t cli_last_change = 0; // loop ms of the last accepted change request of any command-line client
    bool cli_change_seen = false;
    // Go-online msg_netop requests not yet answered (engine_network_ops.cc);
    // the last answer clears every network's online_pending.
    uint32_t online_requests = 0;

    // ---- Applying settings changes (engine_apply_config.cc) --------------

    // After the set-config request has assigned the received record to
    // `cfg`: carries the change from `old` to the servers, the peers and the
    // state. 1 applied; 4 or 7 applied except the IPv6 bits of Core.Bits,
    // which are put back to their old values (4: 0x80 without 0x20; 7: IPv6
    // asked for but not on in the system). With apply false: 1, nothing done.
    uint8_t apply_config(const engine_config& old, bool apply);
    // After a peer's own settings changed from `old` to `now` (both
    // resolved against the defaults): re-services its tunnel, starting a new
    // key exchange when the authentication changed, moves it to its VPN
    // domain and sends its record when that changed. An unknown id is an
    // assertion.
    void apply_peer_cfg(const std::string& id, const shared_peer_cfg& now, const shared_peer_cfg& old);
    // After the servers changed the account policy bits (st.bits2) from
    // `old_bits2`: forces the settings that a managed account dictates and,
    // on becoming managed, resets every peer's own overrides. Sets `changed`
    // when a setting changed; the caller saves and tells the clients.
    void apply_account_bits(uint32_t old_bits2, bool& changed);

    // ---- Events (engine_events.cc, engine_stats.cc) ----------------------

    void ipc_batch_begin();
    void ipc_batch_end();
    void ipc_set_state();
    void ipc_set_config(ipc_peer* except = nullptr);
    void ipc_set_network(network* net, ipc_peer* client = nullptr);
    void ipc_del_network(network* net);
    void ipc_set_peer(peer* p, ipc_peer* client = nullptr);
    void ipc_del_peer(peer* p);
    void ipc_set_member(member* m, ipc_peer* client = nullptr);
    void ipc_del_member(member* m);
    void ipc_im_message(network* net, const im_record& msg);
    void ipc_im_typing(peer* p);
    bool ipc_sm_message(const sm_record& msg);
    void ipc_peer_stats(peer* p = nullptr, ipc_peer* client = nullptr);
    void ipc_set_peer_cfg(const std::string& peer_id, const shared_peer_cfg& pcfg);
    void ipc_set_domain(vpn_domain* d, ipc_peer* client = nullptr);
    void ipc_del_domain(vpn_domain* d);
    void ipc_attach_needed(ipc_peer* client = nullptr);
    // To one client unless it is dead, or to every ready client.
    void ipc_send_one_or_all(const bytes& msg, ipc_peer* client);
    void ipc_send_ready(const bytes& msg, ipc_peer* except = nullptr);

    uint32_t ipc_batching = 0;

    // ---- Timers (engine_timers.cc) ---------------------------------------

    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}
    void send_keepalive();
    void tunnel_rebuild_delayed();
    // Arms a timer with a new interval.
    void arm(evl_timer& t, uint32_t interval_ms);
    // A timer interval from the setting `key` (`value` in units of `unit_ms`),
    // kept within what the loop can wait for: 0 would fire at every turn
    // and 2^31 ms or more look already due. A value outside is logged.
    static uint32_t setting_interval(const char* key, uint64_t value, uint32_t unit_ms = 1);

    evl_timer reconnect{this};
    evl_timer answer_timeout{this};
    evl_timer keepalive{this};
    evl_timer stats{this};
    evl_timer upd_periodic{this};
    evl_timer upd_once{this};
    evl_timer tun_rebuild{this};
    std::vector<std::string> rebuild_list; // peer ids for the delayed tunnel rebuild

    // Traffic of tunnel packets since the last keep-alive: packets sent on
    // direct and on other links, bytes sent likewise, then the same received.
    uint32_t ka_counters[8] = {};

    // ---- Session with the servers ----------------------------------------
    // engine_session.cc: the state machine, going online and offline, the
    // connection manager, session errors, the control connection's pipe,
    // power, address, route and logon events. engine_conn.cc: connection
    // modes, server lists, connection types and the pipe stacks.
    // engine_server_msg.cc: framing and dispatch of server messages and the
    // core's own server messages. engine_pending.cc: answers to the clients
    // that wait for a server reply.

    bool connmgr_go_online(bool reconnect);
    void go_online(bool reconnect);
    void go_offline(bool keep_tunnels, bool keep_domains, bool login_on_relaunch, bool on_shutdown);
    void on_error(uint32_t code, bool retryable);
    void go_online_delayed(int32_t delay_ms);
    void reconnect_later(int32_t delay_ms);
    void on_connmgr_failed(uint32_t error, uint32_t detail, bool retryable);
    void on_conn_state(conn_mgr* mgr, uint32_t state, uint32_t flags) override;
    void redirect(uint32_t addr, uint16_t port);
    void send_bits();
    void send_status();
    // Sets the session state and its step flag and publishes them.
    void set_state(uint32_t state, bool step_done);
    // Closes the control connection and forgets what waits for it.
    void close_io();

    // The control connection's pipe.
    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;
    void power_suspend() override;
    void power_resume() override;
    void on_ip_change() override;
    void on_rt_change() override;
    void on_logon_event(bool logged_on) override;
    void on_upnp_done(int result) override;

    // Connection modes, server lists and connection types.
    void select_conn_mode();
    bool select_conn_type();
    bool check_conn_type();
    bool connect_next();
    void fall_back();
    void resolve_dns_list();
    void request_web_list();
    bool parse_dns_list(const std::string& text);
    bool parse_web_list(const std::string& body);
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
    // Downloads that the engine starts only detach when they end.
    void on_data(const char*, uint32_t) override {}
    void on_done() override;
    void on_error(const char* text, int32_t code) override;

    // Server messages.
    void send_server_msg(const bytes& payload, bool queue);
    void on_server_message(bytes& frame);
    // Whether send_server_msg would send now rather than drop.
    bool server_msg_possible() const;
    uint8_t send_t20_pass(ipc_peer* client, const std::string& pass, const std::string& key);
    uint8_t send_cli_attach(ipc_peer* client, const std::string& account, uint8_t flag);
    void on_result_reply(parser& p);
    void on_msg_error(parser& p);
    void on_msg_disc(parser& p);
    void on_msg_secret(parser& p);
    void on_via_server_ack(parser& p);
    void on_msg_t20_pass(parser& p);
    void on_msg_t20_pi(parser& p);
    void on_msg_t21_cli_attach(parser& p);
    void on_msg_t21_set_hostname(parser& p);
    void on_msg_nat_info(parser& p);
    void on_msg_t29_cc_relay_bps(parser& p);
    void on_ignored_msg(parser& p);

    // Answers to waiting requests.
    void ipc_reply_pending();
    void ipc_reply_network_op(ipc_peer* client, uint8_t result);
    void ipc_reply_modify(ipc_peer* client, uint8_t result);
    // For a request that needs the servers: queues the client and returns
    // true when a message can go out now; otherwise answers it at once with
    // [answer_type][255][0] and returns false.
    bool ipc_pending_push_or_refuse(ipc_peer* client, uint8_t answer_type);

    std::unique_ptr<web_request> web_list; // fetches the web server list
    std::string lb_tag;
    std::vector<std::pair<std::string, uint32_t>> srv_list;
    std::string selected_host;
    std::unique_ptr<conn_mgr> conn_manager;
    io_pipe* io = nullptr;
    int io_socket = -1;
    std::deque<bytes> refused_writes;
    parser* cur_msg = nullptr;
    int32_t reconnect_delay = 7500;
    bool suspended_online = false;
    uint32_t pi_value = 0;      // the u32 of the last pi reply
    bool upnp_active = false;
    uint8_t upnp_result = 0;
    uint8_t dns_lb_step = 0;
    uint32_t dns_lb_error = 0;
    uint8_t web_lb_step = 0;
    uint32_t web_lb_error = 0;
    ::proxy_target proxy_target; // what the proxy connection asks the proxy for
    bool native = false;         // the current connection type is the native one
    std::unique_ptr<suite_ctx> suite; // the session's key agreement
    std::string traffic_hash;    // of the own TLS handshake of a proxy connection
    std::string server_secret;   // memory only; wiped when replaced
    std::string pending_pass;    // sent with msg_t20_pass; wiped when taken
    // msg_t20_pass requests sent on this connection and not yet answered;
    // a reply beyond them was not asked for and must not touch Login.Pass.
    uint32_t pass_requests = 0;
    std::string pending_attach;  // sent with msg_t21_cli_attach
    std::string pending_host;    // sent with the last host report

    // ---- Update check and cloud-host check (engine_update_check.cc,
    // azure_check.cc) -------------------------------------------------------

    // The next automatic check time from Update.LastUpdTime.
    void schedule_update_check();
    // Starts a version check; true when the updater took it.
    bool check_update(bool automatic, bool weekly);
    void on_updater_status(updater* u, const updater_status& status) override;
    void on_avc_res(azure_check* check) override;

    std::unique_ptr<updater> upd;
    azure_check avc;

    // ---- Server session --------------------------------------------------

    void on_control_connected();
    void send_msg_helo();
    void send_msg_enrl();
    void send_msg_auth();
    void setup_udp();
    void send_msg_disc();
    void send_msg_sync();
    void send_host_info();
    void on_msg_helo(parser& p);
    void on_msg_auth(parser& p);
    void on_msg_enrl(parser& p);
    void on_msg_sync(parser& p);
    void on_msg_netop(parser& p);
    void on_net_info(parser& p);
    void on_evicted(parser& p);
    void on_msg_sysmsg(parser& p);
    void on_msg_udp_preq(parser& p);
    void on_msg_udp_ping(parser& p);
    void on_msg_t2_netw(parser& p);
    void on_msg_t5_ereq(parser& p);
    void on_msg_t7_status(parser& p);
    void on_msg_tcp_open(parser& p);
    void on_msg_tcp_connect(parser& p);
    void on_msg_tcp_accept(parser& p);
    void on_msg_tcp_close(parser& p);
    void on_msg_t15_ereq(parser& p);
    void on_msg_t21_cli_deploy(parser& p);
    void on_msg_t21_set_guid(parser& p);
    void on_msg_t23_sl_preq(parser& p);
    void on_msg_t23_msclient(parser& p);
    void on_msg_t26_transfer_ownship(parser& p);
    void try_online_networks();
    void del_network(network* net);
    void send_msg_netop(ipc_peer* client, const std::string& net_id, uint8_t op, uint8_t roaming);
    void send_modify_pass(ipc_peer* client, const std::string& net_id, const std::string& pass);
    void send_modify_bits(ipc_peer* client, const std::string& net_id, uint32_t bits);
    void send_modify_evict(ipc_peer* client, const std::string& net_id, const std::string& member_id);
    void send_modify_jreq(ipc_peer* client, const std::string& net_id, const std::string& requester, uint8_t approve);
    void send_msg_t2_netw(const std::string& net_id, uint8_t code);
    bool im_send_peer(const std::string& peer_id, const std::string& text);
    bool im_send_network(const std::string& net_id, const std::string& text);

    std::map<std::string, ref_ptr<network>> networks; // by id

    // ---- Peer transport --------------------------------------------------

    bool peer_has_online_network(peer* p);
    void delete_link(tunnel* t, size_t index);
    void set_tunnel(tunnel* t);
    void service_tunnel(tunnel* t);
    void tunnel_send(peer* p, const bytes& payload);
    bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server);
    void send_nickname(const std::string& nickname);
    void on_msg_t2_peer(parser& p);
    void on_msg_t2_info(parser& p);
    void on_via_server_msg(parser& p);
    void on_msg_t13_tun(parser& p);
    void on_msg_t15_peer(parser& p);
    void on_msg_t18_peer(parser& p);
    void on_server_link_packet(parser& p);
    void on_msg_t24_drop_tun(parser& p);
    void on_mobile_vpn_ip_request(parser& p);
    void on_mobile_links(parser& p);
    void on_mobile_link_frame(parser& p);
    void on_msg_t27_tun_stat(parser& p);
    void on_vpn_filter(parser& p);

    std::map<std::string, ref_ptr<peer>> peers;             // by client id
    std::map<uint32_t, ref_ptr<struct link>> link_map;      // every link of every tunnel
    rate_limiter relay_limiter;
    std::set<uint16_t> remote_test_versions;                // announced to peers
    upnp_ctx upnp;
    session_upnp upnp_udp;
    session_upnp upnp_tcp;

    // ---- Virtual LAN and adapter -----------------------------------------

    int32_t add_vpn_domain(const std::string& name, bool start);
    void enable_vpn_domains();
    void disable_vpn_domains(bool on_shutdown, std::vector<std::string>& names);
    void setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag);
    bool delete_vpn_domain(const std::string& name);
    void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids);
    void refresh_domain_peers(vpn_domain* d);
    void move_vpn_peer(peer* p);
    void rebind_vpn_peers();
    void update_own_vpn_addr(bool flag);
    void send_msg_t21_log_nat();
    // The IPv6 stack job ended (engine_ipc_info.cc): publishes the new
    // support level and answers the client that waits for the job.
    void on_ipv6_stack_loaded(bool ok) override;

    std::map<std::string, std::unique_ptr<vpn_domain>> domains; // by name

    // ---- Host services ---------------------------------------------------

    std::unique_ptr<netmon> monitor;
    std::unique_ptr<logon_poller> logon;
};

// The IPv6 support level from the adapter layer's answer: 0 the probe
// failed, 1 not supported, 2 supported but not installed, 3 installed.
uint8_t ipv6_support_level(bool probe_ok, uint8_t supported, uint8_t installed);

// What the start does with the level to Core.Bits, the state's Bits and
// the state's IPv6Cfg, changed in place; the result says what to log.
struct ipv6_mode {
    uint32_t core_bits;
    uint32_t state_bits;
    uint8_t ipv6_cfg;
};
enum class ipv6_change { none, auto_enabled, reverted, cleared };
ipv6_change ipv6_apply_level(uint8_t level, ipv6_mode& m);
