#pragma once

// The peer transport as the engine's other parts reach it. Built here: the
// tunnels of the roster's peers, every link of every tunnel (the link-id
// map), the traffic counters of the keep-alive; the tunnels' links and
// their re-evaluation (transport_tunnel.cc, transport_add_link.cc) and the
// UDP and TCP sockets that carry their packets (transport_sockets.cc),
// whose datagrams of one read are checked and decrypted together. It owns
// its parts, each a class with its own state, which the other parts reach
// through its accessors:
//
// - link_sender (link_sender.h): the send path, `sender()`;
// - link_receiver (link_receiver.h): the receive path and the payload
//   dispatch, `receiver()`;
// - tunnel_service (tunnel_service.h): the tunnels' servicing and blocking,
//   `service()`;
// - link_keepalive (link_keepalive.h): the links' keep-alives,
//   `keepalive()`;
// - server_links (server_links.h): the links that the servers make and
//   carry, the mobile clients' links, `servers()`;
// - p2p_packets (p2p_packets.h): the peer-to-peer packets, `p2p()`;
// - remote_tests (remote_tests.h): the UDP probe tests, `tests()`;
// - port_mappings (port_mappings.h): the port mappings at the gateway,
//   `upnp()`.
//
// The engine's watcher (exchange_observer.h) sees the tunnels' servicing
// and the peer-to-peer packets. Loop thread only.

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/transport/link_keepalive.h"
#include "client2/engine/transport/link_receiver.h"
#include "client2/engine/transport/link_sender.h"
#include "client2/engine/transport/p2p_packets.h"
#include "client2/engine/transport/peer.h"
#include "client2/engine/transport/port_mappings.h"
#include "client2/engine/transport/remote_tests.h"
#include "client2/engine/transport/server_links.h"
#include "client2/engine/transport/tcp_sock.h"
#include "client2/engine/transport/tun_crypto_pool.h"
#include "client2/engine/transport/tunnel_service.h"
#include "client2/engine/transport/udp_sock.h"
#include "common/msg.h"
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
    void attach(engine_ctx& ctx);
    // At the engine's start: the remote-test version that this engine
    // offers and the relay limit of the state.
    void start(uint32_t relay_limit);

    // The parts.
    link_sender& sender() { return sender_; }
    link_receiver& receiver() { return receiver_; }
    tunnel_service& service() { return service_; }
    link_keepalive& keepalive() { return keepalive_; }
    server_links& servers() { return servers_; }
    p2p_packets& p2p() { return p2p_; }
    remote_tests& tests() { return tests_; }
    port_mappings& upnp() { return upnp_; }
    const port_mappings& upnp() const { return upnp_; }

    // The engine this transport serves (attach); the parts' way to it.
    engine_ctx& ctx() const { return *ctx_; }
    // What the transport drops of outside input, whichever part drops it.
    drop_log& drops() { return drops_; }

    // The link that incoming packets with `tid` belong to, or null.
    struct link* find_link(uint32_t tid) const
    {
        auto it = link_map_.find(tid);
        return it == link_map_.end() ? nullptr : it->second.get();
    }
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

    // Traffic of tunnel packets since the last keep-alive: packets sent on
    // direct and on other links, bytes sent likewise, then the same
    // received. The keep-alive takes them and the transport starts again.
    using ka_counts = std::array<uint32_t, 8>;
    ka_counts ka_counters() const { return ka_counters_; }
    void ka_reset();
    // The statistics event takes a link's traffic flag: true when a packet
    // went over the link since the last take, which clears it.
    static bool take_link_traffic(struct link& l) { return std::exchange(l.stats_changed, false); }
    // The statistics of one packet sent or received on the link: the
    // tunnel's and the link's sequences and times, its traffic flag and the
    // keep-alive counters.
    void count_traffic(struct link& l, bool sent, size_t payload_len, size_t wire);

    // The send path's sizes (link_sender.h).
    static constexpr size_t tx_head = link_sender::tx_head;
    static constexpr size_t protect_overhead = link_sender::protect_overhead;
    static constexpr size_t max_payload = link_sender::max_payload;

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
    // The servers' information changed which tunnel format the peer speaks
    // (bit 0x20000000, or the mobile client's 0x8, which speaks neither),
    // typically by arriving after its connection data, whose links were
    // then made for a legacy peer. A tunnel with links: every link with key
    // material is made again for the format the peer now speaks, an
    // exchange in progress ends, a peer that turned current leaves the
    // legacy level and forgets the VPN information guessed for a legacy
    // peer, and the tunnel is re-evaluated (its block class included).
    void format_changed(peer& p);
    // The key exchange in progress on `t` ends (state none, resend timer
    // stopped, reply cache emptied).
    void exchange_end(tunnel& t);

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

    // Timers of the tunnels and links, and their reliable datagrams: each
    // goes to the part that handles it.
    void on_tunnel_timer(tunnel& t) override { service_.on_tunnel_timer(t); }
    void on_link_timer(struct link& l, evl_timer& timer) override { keepalive_.on_link_timer(l, timer); }
    void on_rddp_packet(tunnel& t, const uint8_t* data, size_t len) override { p2p_.on_rddp_packet(t, data, len); }
    void rddp_send(tunnel& t, const uint8_t* packet, size_t len) override { sender_.rddp_send(t, packet, len); }

private:
    void on_timer(evl_timer&) override {}
    void on_event(evl_sock&, uint32_t) override {}

    // The `n` datagrams just read from `s`: tunnel packets of current-format
    // peers are checked and decrypted together, then every datagram is
    // handled in the order it came, as on_udp_read always did.
    void open_received(udp_sock& s, int n);

    engine_ctx* ctx_ = nullptr;
    std::map<uint32_t, ref_ptr<struct link>> link_map_; // every link of every tunnel
    udp_session_cb* udp_session_ = nullptr;
    std::set<udp_sock*> udp_socks_;                     // every live engine UDP socket
    ref_ptr<udp_sock> udp_current_;
    drop_log drops_;                                    // what the transport drops of outside input
    ka_counts ka_counters_ = {};
    uint32_t last_udp_ip_ = 0;
    uint16_t last_udp_port_ = 0;

    // The workers first: the sender's seal queue seals what is left when it
    // goes.
    tun_crypto_pool crypto_pool_;
    link_sender sender_;
    link_receiver receiver_;
    tunnel_service service_;
    link_keepalive keepalive_;
    server_links servers_;
    p2p_packets p2p_;
    remote_tests tests_;
    port_mappings upnp_;
};
