#pragma once

// The peer transport as the engine's other parts reach it. Built here: the
// tunnels of the roster's peers, every link of every tunnel (the link-id map), the
// engine-wide encryption limiter, the remote-test versions and the
// port-mapping contexts, the traffic counters of the keep-alive and the
// delayed tunnel rebuild; the tunnels' links and their re-evaluation
// (transport_tunnel.cc, transport_add_link.cc), the protected link packets
// (transport_send.cc, transport_recv.cc, transport_legacy.cc) and the UDP
// and TCP sockets that carry them (transport_sockets.cc), the mobile
// clients' links (transport_mobile.cc) and the UDP probe tests
// (test_packet.h). The engine's watcher (exchange_observer.h) sees the
// tunnels' servicing and the peer-to-peer packets; tests derive a form of
// their own that counts traffic as the send and receive paths do.
// Loop thread only.

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/remote_test.h"
#include "client2/engine/transport/tcp_serv.h"
#include "client2/engine/transport/tcp_sock.h"
#include "client2/engine/transport/tun_seal_queue.h"
#include "client2/engine/transport/tun_zip.h"
#include "client2/engine/transport/udp_sock.h"
#include "client2/engine/transport/upnp.h"
#include "common/msg.h"
#include "common/rate_limiter.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct engine_ctx;
struct shared_peer_cfg;
class test_packet;

// The first byte of a peer-to-peer packet: who takes it.
enum : uint8_t {
    RDDP_chat = 1,     // a chat message or typing notice to this client
    RDDP_net_chat = 2, // a network's chat message
    RDDP_vpn = 4,      // the peer's VPN information
    RDDP_dhcp = 5,     // a gateway network's address request or answer
};

// The servers' number of a client id "a-b-c" (a × 1000000 + b × 1000 +
// c); false when the text is not three numbers over its whole length.
bool client_number(const std::string& id, uint32_t& number);

// What the server session takes of the datagrams on the engine's UDP
// sockets: it sees every datagram of at least 9 bytes first and answers
// whether it was its own (a protected server message, a relay pong);
// the others are tunnel packets or dropped.
class udp_session_cb {
public:
    virtual ~udp_session_cb() = default;
    virtual bool on_session_datagram(udp_sock& s, uint8_t* data, size_t len, uint32_t ip, uint16_t port) = 0;
};

class peer_transport : public evl_cb, public udp_sock_cb, public tcp_sock_cb, public transport_timer_cb {
public:
    explicit peer_transport(evl& loop);
    ~peer_transport() override;
    peer_transport(const peer_transport&) = delete;
    peer_transport& operator=(const peer_transport&) = delete;

    // ---- Built here ---------------------------------------------------------

    // By the engine that it serves, before anything else is called.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    // At the engine's start: the remote-test version that this engine
    // offers and the relay limit of the state.
    void start(uint32_t relay_limit);

    // The link that incoming packets with `tid` belong to, or null.
    struct link* find_link(uint32_t tid) const;
    bool has_links() const { return !link_map_.empty(); }
    // Calls f(link&) for every link in the link-id map, by tid; f adds and
    // removes none.
    template <class F>
    void for_each_link(F&& f) const
    {
        for (const auto& [tid, l] : link_map_)
            f(*l);
    }
    // Forgets every link-id entry (going offline, once the peers are gone).
    void clear_links() { link_map_.clear(); }
    // Files a link of its tunnel's list under its tid with none of
    // add_link's other steps (benchmarks and test fixtures that build
    // links by hand).
    void file_link(struct link& l) { link_map_[l.tid] = ref_ptr<struct link>(&l); }
    // The remote-test versions that this engine offers (a copy).
    std::set<uint16_t> remote_test_versions() const { return remote_test_versions_; }
    // The port mappings at the gateway (upnp.h): the engine's shutdown
    // waits while they are being removed; a test aims the search at its
    // own responder and watches the socket close.
    bool upnp_terminating() const { return upnp_.terminating; }
    bool upnp_opened() const { return upnp_.opened(); }
    void set_ssdp_target(uint32_t ip, uint16_t port)
    {
        upnp_.ssdp_ip = ip;
        upnp_.ssdp_port = port;
    }

    // Traffic of tunnel packets since the last keep-alive: packets sent on
    // direct and on other links, bytes sent likewise, then the same
    // received. The keep-alive takes them and the transport starts again.
    using ka_counts = std::array<uint32_t, 8>;
    ka_counts ka_counters() const { return ka_counters_; }
    void ka_reset();
    // The statistics event takes a link's traffic flag: true when a packet
    // went over the link since the last take, which clears it.
    static bool take_link_traffic(struct link& l) { return std::exchange(l.stats_changed, false); }

    // ---- Connection data from the servers (transport_conn_data.cc,
    // transport_server_links.cc) ---------------------------------------------

    // The links that the servers' connection data makes: a direct or
    // relayed UDP path (28), a TCP path over a server-directed socket (48),
    // paths through the server (56); the answer to a rebuild request (44)
    // and the order to drop a peer's direct paths (68).
    void on_msg_t2_peer(parser& p);
    void on_msg_t15_peer(parser& p);
    void on_msg_t18_peer(parser& p);
    void on_msg_t13_tun(parser& p);
    void on_msg_t24_drop_tun(parser& p);
    // Removes the tunnel's direct and relayed links; the others keep their
    // order. The caller re-evaluates with set_tunnel.
    void drop_direct_links(tunnel& t);
    // The peer that connection data names when the servers report success.
    peer* conn_data_peer(parser& msg, const char* name);
    // A tunnel packet of a server link (57), the link statistics that the
    // servers ask for (76) and a peer's VPN filter (79).
    void on_server_link_packet(parser& p);
    void on_msg_t27_tun_stat(parser& p);
    void on_vpn_filter(parser& p);

    // ---- Peers, tunnels and links (transport_tunnel.cc) -------------------

    // What a new peer's tunnel takes: this loop, this transport's timers,
    // Tun.StatsIntvl and Tun.StatsCount, and the state's receive rate.
    tunnel_setup tunnel_params() const;
    // A new peer with `id`, not yet in the roster.
    ref_ptr<peer> make_peer(const std::string& id) const;
    // A new link of `t` with the state's server- and mobile-link rates; the
    // caller fills it, appends it to t.links and calls add_link.
    ref_ptr<struct link> make_link(tunnel& t) const;

    // Removes link `index` of `t` (its timers stop, its link-id map entry
    // goes when it holds this link) and sets the peer's changed and
    // tunnel_changed flags; the caller re-evaluates with set_tunnel.
    void delete_link(tunnel* t, size_t index);
    void delete_link_obj(struct link* l);
    // Re-evaluates the tunnel after its links changed: picks one or two
    // active links and services it, or, without links, resets it and places
    // the peer again.
    void set_tunnel(tunnel* t);
    // Back to a new tunnel's state: no SAs, sequence 1, level 1, the four
    // pending flags set. Its links must be gone.
    void reset_tunnel(tunnel& t);
    // Completes a link that is in its tunnel's list: key material `km` (null:
    // none, for mobile links) makes its link SAs or legacy context, the
    // link-id map gets it under its tid, and the tunnel is re-evaluated.
    void add_link(struct link* l, const bytes* km, bool quiet);

    // ---- Link packets (transport_send.cc, transport_recv.cc) ---------------

    // Sends the payload on every active link of the tunnel, protected once
    // under the current outbound SA; with `sa_required` nothing leaves while
    // the tunnel has no current inbound SA (mobile clients excepted). False
    // when nothing was sent.
    bool tunnel_send(tunnel& t, const uint8_t* payload, size_t len, bool sa_required);
    // The same for a payload that needs no SA (remote-test payloads).
    void tunnel_send(peer* p, const bytes& payload);
    // Builds the protected payload of `len` bytes at `payload` under
    // t.sec_o.c into `out` and returns its length. `out` needs room for
    // len + protect_overhead bytes.
    static constexpr size_t protect_overhead = 1 + 16 + 16;
    // The longest payload the send path takes.
    static constexpr size_t max_payload = 0x10000;
    size_t protect_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out);
    // Writes the link header in front of the protected payload at
    // `pkt + head`, and the MAC and relay MAC after it; returns where the
    // packet starts in `pkt` and its length in `out_len`. `seq` is the
    // sequence slot shared by the copies of one payload (0: take tx_seq).
    size_t seal_link_packet(uint8_t* pkt, size_t head, size_t plen, struct link& l, bool add_len, bool add_tid,
                            uint32_t& seq, size_t& out_len);
    // Sends one protected payload (at buf + head, plen bytes, buffer room
    // after it for the MACs) on one link; `payload_len` is what the
    // statistics count.
    void link_send(uint8_t* buf, size_t head, size_t plen, uint32_t& seq, struct link& l, size_t payload_len);
    void legacy_link_send(const uint8_t* payload, size_t len, struct link& l);
    // The receive path of every link: checks and unprotects the packet in
    // place and dispatches its payload.
    void on_link_packet(uint8_t* pkt, size_t len, struct link* l);
    void legacy_link_recv(uint8_t* pkt, size_t len, struct link* l);

    // The payload dispatch by type and level (transport_service.cc). A
    // payload below the least level of its type is dropped.
    void tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len);
    // Drives the tunnel towards a usable state: after 500-3499 ms the key
    // exchange, then authentication, then the option exchange; a peer's
    // kx_mark or tunnel_rebuild starts a new exchange on a keyed tunnel.
    void service_tunnel(tunnel* t);
    // What the other parts ask of a peer's tunnel: a key exchange at its
    // next servicing (changed authentication settings), a new exchange at
    // once (a changed peer key), a fresh start at tunnel protocol 2 and
    // unauthenticated (the peer came online again). A gateway records that
    // the member asked for its address (the servicing asks no more), and
    // which reliable datagram carried the answer.
    void mark_key_exchange(peer& p) { p.kx_mark = true; }
    void rebuild_tunnel(peer& p);
    void restart_peer(peer& p);
    void dhcp_asked(peer& p) { p.tun.need_dhcp = 0; }
    void dhcp_answered(peer& p);
    // Logs, clears need_ka and arms the timers of every link of `t`.
    void setup_keepalives(tunnel& t);
    // Decides the peer's blocked and auto-blocked bits from its tunnel's
    // class under `mask` (Peer.BlockMask) and the engine's limit of peers
    // with an encrypted tunnel in use (transport_block.cc).
    void update_block_state(peer& p, uint32_t mask);
    // The frames of the peers' VPN domains (transport_vpn.cc). A packet
    // goes into the tunnel as payload 0x87 with its link and network codes,
    // as 0x80 to a legacy peer (IPv4 only) or bare to a mobile client; a
    // whole layer-2 frame as 0x87 with code 0; a gateway network's packet
    // as 0x89. Each records the tunnel's last frame time and sends nothing
    // while the peer is blocked or the tunnel has no SA.
    void vpn_send_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code, uint8_t net_code);
    void vpn_send_eth_frame(peer& p, const uint8_t* frame, size_t len);
    void vpn_send_gw_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code);
    // Server message 70: the answer to a mobile client's address request.
    void send_mobile_vpn_ip(const uint32_t (&values)[6], const std::string& text);
    // Arms the link's zombie and keep-alive timers (transport_keepalive.cc).
    void setup_link_timers(struct link& l);
    // Sends a keep-alive on the link at once.
    void send_link_ka(struct link& l);
    // The same with the peer's settings (null: loaded), a stamp to echo
    // (0: none) and a loss report (0: none, else packets lost + 1).
    void send_link_ka(struct link& l, const shared_peer_cfg* pc, uint32_t echo, uint32_t loss_report);

    // The servers' rates of the links through them (bits per second):
    // `low` for server links, `high` for mobile ones; every link takes
    // them at once.
    void set_relay_rates(uint32_t low, uint32_t high);
    // The servers' flags word (the synchronisation reply's last field),
    // which the session hands on: bit 0 says no peer still speaks tunnel
    // protocol 1.
    void set_server_flags(uint32_t flags) { server_flags_ = flags; }
    // Headroom in front of a protected payload for the link header.
    static constexpr size_t tx_head = 16;

    // ---- Sockets (transport_sockets.cc) -----------------------------------

    // Sorts the datagrams of an engine UDP socket: the session's first,
    // then tunnel packets by their first word.
    void on_udp_read(udp_sock& s) override;
    void set_udp_session(udp_session_cb* cb) { udp_session_ = cb; }
    // The engine's UDP sockets are the transport's: it reads them all. The
    // session opens one for each login (open_udp_socket takes over the
    // bound socket `fd` and makes it current) or picks up one still open
    // (find_udp_socket, use_udp_socket); new UDP links use the current one.
    udp_sock* open_udp_socket(int fd, uint32_t ip, uint16_t port);
    udp_sock* find_udp_socket(uint32_t ip, uint16_t port) const;
    // Null: none is current; links keep the socket they use open.
    void use_udp_socket(udp_sock* s) { udp_current_ = ref_ptr<udp_sock>(s); }
    udp_sock* current_udp_socket() const { return udp_current_.get(); }
    size_t udp_socket_count() const { return udp_socks_.size(); }
    // The sender of the last datagram read, for the session's answers to
    // the servers' UDP pings.
    uint32_t last_udp_ip() const { return last_udp_ip_; }
    uint16_t last_udp_port() const { return last_udp_port_; }

    void on_tcp_sock_connected(tcp_sock& s) override;
    void on_tcp_sock_closed(tcp_sock& s) override;
    void on_tcp_pong(tcp_sock& s, bytes& frame) override;
    void on_tcp_link_frame(tcp_sock& s, bytes& frame) override;

    // ---- Peer-to-peer packets (transport_p2p.cc) -----------------------------

    // Sends one packet (first byte: its type) to the peer: in the tunnel's
    // reliable datagrams, asking for an acknowledgement with `last_piece`;
    // without any link, through the servers when `via_server` allows it.
    // True when the packet was handed on.
    bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server);
    // Message 43, a packet that the servers carried from a peer.
    void on_via_server_msg(parser& p);
    // Hands a packet to the owner of its type; `time` (seconds since 1970)
    // is when it was sent. Throws parser::err on a short packet.
    void p2p_dispatch(peer& p, parser& r, uint32_t time);

    // Opens the search for the gateway (when not open yet), from
    // `local_addr`, for mappings named after `own_id`; false when it cannot.
    bool open_upnp(const std::string& own_id, uint32_t local_addr);
    // Asks the gateway to map the current UDP socket's port to this
    // machine (its address, or `fallback_addr` for a socket bound to any);
    // `done` gets the outcome (0 mapped).
    void map_udp_port(uint32_t fallback_addr, std::function<void(int32_t)> done);
    // Removes the session's port mappings and reports the end to cb
    // (on_upnp_done(1) when `flag`, else 0).
    void upnp_term(upnp_term_cb* cb, bool flag);

    // ---- UDP probe tests (test_packet.cc) -----------------------------------

    // A UDP probe test described by `description` (the peer's client id and
    // the parameters, each as a text) that reports to `cb`; the caller holds
    // its one reference. Null when the description is malformed.
    remote_test_base* test_packet_create(remote_test_cb* cb, const bytes& description);
    // Runs the test; false when there is none.
    bool remote_test_start(remote_test_base* test);
    // The frame paths of the domains offer every UDP packet read from an
    // adapter (from its IPv4 header) to the current test; true when it is
    // the test's own and goes no further.
    bool remote_test_claims(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len)
    {
        return current_test_ && current_test_claims(src, src_port, packet, len);
    }
    // The test made last while it lives; null otherwise.
    test_packet* current_test() const { return current_test_; }
    // Kept by the tests themselves.
    void test_made(test_packet* t);
    void test_gone(test_packet* t);
    engine_ctx& ctx() const { return *ctx_; }

    // ---- Mobile clients (transport_mobile.cc) -------------------------------

    // Server messages 70 (a mobile client asks for an address on its
    // gateway network's LAN: the request waits in the virtual LAN's queue
    // of mobile requests for the domain's address source), 71 (its link is
    // added or removed) and 72 (a frame of it). Malformed 70 and 71 throw
    // parser::err.
    void on_mobile_vpn_ip_request(parser& p);
    void on_mobile_links(parser& p);
    void on_mobile_link_frame(parser& p);

    // Timers of the tunnels and links (their servicing).
    void on_tunnel_timer(tunnel& t) override;
    void on_link_timer(struct link& l, evl_timer& timer) override;
    // The reliable datagrams of a tunnel: a delivered datagram, and a
    // packet carried as payload 0x86 under the tunnel's SA.
    void on_rddp_packet(tunnel& t, const uint8_t* data, size_t len) override;
    void rddp_send(tunnel& t, const uint8_t* packet, size_t len) override;

protected:
    // The key exchange in progress on `t` ends (state none, resend timer
    // stopped, reply cache emptied).
    void exchange_end(tunnel& t);
    // The first packet under a promoted inbound SA with `spi` arrived:
    // completes the exchange in progress when it made that SA.
    void exchange_new_sa_used(tunnel& t, uint16_t spi);

    // The statistics of one packet sent or received on the link: the
    // tunnel's and the link's sequences and times, its traffic flag and the
    // keep-alive counters.
    void count_traffic(struct link& l, bool sent, size_t payload_len, size_t wire);
    void mac_fallback(const uint8_t* pkt, size_t len, struct link& l);

    // Asks the servers to rebuild the tunnels of rebuild_list_ that have no
    // usable link by the time the tun_rebuild_ timer fires.
    void tunnel_rebuild_delayed();

    engine_ctx* ctx_ = nullptr;
    evl_timer tun_rebuild_{this};
    std::vector<std::string> rebuild_list_; // peer ids for the delayed tunnel rebuild

private:
    uint32_t ke_delay_ms();
    void vpn_setup(tunnel& t);
    static uint32_t own_ka_interval(const struct link& l, const shared_peer_cfg& pc);
    void load_pc(const peer& p, shared_peer_cfg& pc) const;
    void on_ka_timer(struct link& l, const shared_peer_cfg& pc);
    void on_zombie_timer(struct link& l, const shared_peer_cfg& pc);
    void on_link_ka(struct link& l, const uint8_t* payload, size_t len);
    void on_test_versions(peer& p, bool query, const uint8_t* payload, size_t len);
    void on_remote_test(peer& p, const uint8_t* payload, size_t len);
    bool current_test_claims(uint32_t src, uint16_t src_port, const uint8_t* packet, uint32_t len);
    void on_remote_test_data(const uint8_t* payload, size_t len);
    void on_rddp_payload(tunnel& t, const uint8_t* data, size_t len);
    // Payloads 0x80, 0x87 and 0x89 to the peer's VPN domain.
    void on_vpn_payload(peer& p, const uint8_t* payload, size_t len);
    // Records the tunnel's last frame time; false while the peer is blocked.
    bool vpn_frame_starts(peer& p);
    bool vpn_send(tunnel& t, const uint8_t* head, size_t head_len, const uint8_t* packet, size_t len);
    void on_timer(evl_timer& t) override;
    void on_event(evl_sock&, uint32_t) override {}

    std::map<uint32_t, ref_ptr<struct link>> link_map_; // every link of every tunnel
    // The engine-wide encryption limiter (Tun.EncRateLimit).
    rate_limiter relay_limiter_;
    udp_session_cb* udp_session_ = nullptr;
    std::set<udp_sock*> udp_socks_;                     // every live engine UDP socket
    ref_ptr<udp_sock> udp_current_;
    tun_zip zip_;
    drop_log drops_;                                    // what the transport drops of outside input
    // The send path's buffer: the protected payload with headroom for the
    // link header and room behind it for the MACs; and the legacy path's.
    std::unique_ptr<uint8_t[]> tx_buf_;
    std::unique_ptr<uint8_t[]> rx_zip_; // inflated payloads
    bytes tcp_frame_;
    bytes legacy_buf_;
    bytes legacy_rx_;
    std::set<uint16_t> remote_test_versions_;           // announced to peers
    std::set<test_packet*> tests_;                      // every live probe test
    test_packet* current_test_ = nullptr;
    upnp_ctx upnp_;
    session_upnp upnp_udp_;
    session_upnp upnp_tcp_;
    ka_counts ka_counters_ = {};
    uint32_t server_flags_ = 0;
    uint32_t last_udp_ip_ = 0;
    uint16_t last_udp_port_ = 0;
    std::minstd_rand rnd_;              // spreads of the timers; seeded at start
    std::unique_ptr<uint8_t[]> rddp_buf_{new uint8_t[max_payload]}; // 0x86 and the packet
    std::unique_ptr<uint8_t[]> vpn_buf_{new uint8_t[max_payload]};  // a VPN payload's type bytes and packet

    // ---- The batched packet path (transport_send.cc, transport_recv.cc,
    // transport_recv_batch.cc) ------------------------------------------------

    // What a receive batch found for a packet before its turn came: the SA
    // whose keys checked it, the MAC's verdict (the packet was decrypted in
    // place when it held and `decrypted`) and the receive limiter's.
    struct rx_opened {
        const tun_sa* sa;
        uint64_t serial;
        bool mac_ok;
        bool decrypted;
        bool allowed;
    };
    // on_link_packet, with what a receive batch already did (null: nothing).
    void link_packet(uint8_t* pkt, size_t len, struct link* l, const rx_opened* opened);
    // The `n` datagrams just read from `s`: tunnel packets of current-format
    // peers are checked and decrypted together, then every datagram is
    // handled in the order it came, as on_udp_read always did.
    void open_received(udp_sock& s, int n);
    // protect_payload without the encryption: the payload framed, padded
    // and followed by its IV in `out`; `cbc_bytes` is what is to be
    // encrypted from `out` on (0: nothing).
    size_t frame_payload(const uint8_t* payload, size_t len, tunnel& t, uint8_t* out, size_t& cbc_bytes);
    // The sequence number of the tunnel's next packet.
    uint32_t next_tx_seq(tunnel& t);
    // The link's send limits and state allow a payload of this size.
    bool link_send_allowed(struct link& l, size_t payload_len);
    // The tunnel's one active link when there is just one and it is a
    // direct UDP link (no relay MAC); null otherwise.
    struct link* sole_udp_link(tunnel& t);
    // Writes the packet into the link socket's send queue for the seal
    // queue; false (nothing done) when the SA or the size does not suit.
    bool queue_link_packet(tunnel& t, const uint8_t* payload, size_t len, struct link& l);
    // The payload protected once and sent on every active link.
    bool send_on_links(tunnel& t, const uint8_t* payload, size_t len);

    // The workers first: the seal queue seals what is left when it goes.
    tun_crypto_pool crypto_pool_;
    tun_seal_queue seal_q_;
};
