#pragma once

// The peer transport's objects: a peer, its tunnel and the tunnel's links.
// The roster owns the peers; each peer embeds exactly one tunnel, made and
// destroyed with it. A tunnel holds an ordered list of reference-counted
// links, one per transport path (direct, relayed, through the servers,
// mobile). The peer transport creates, changes and destroys the tunnels'
// links. Each room writes only its own slice of a peer, through its own
// operations: the transport the tunnel, the links and its bits of the
// status word; the virtual LAN the VPN fields and its bits; the UI hub the
// statistics subscribers; the roster the servers' record, the members and
// the kept chat messages. The other parts only read. Loop thread only.

#include "client2/engine/transport/rddp.h"
#include "client2/engine/transport/tun_exchange.h"
#include "client2/engine/transport/tun_mac.h"
#include "clisrv/pkt_iv.h"
#include "client2/engine/transport/tun_sa.h"
#include "client2/engine/transport/vpn_peer_cb.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_peer.h"
#include "common/gauge.h"
#include "common/rate_limiter.h"
#include "common/refcnt.h"
#include "common/stats.h"
#include "crypto/rsa.h"
#include "events/evl.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ipc_peer;
struct engine_ctx;
class peer_transport;
class suite_v2_ctx;
class tcp_sock;
class udp_sock;
struct link;
struct member;
struct peer;
struct tunnel;

enum : uint8_t {
    LINK_T_direct = 1,
    LINK_T_relay = 2,
    LINK_T_server = 3,
    LINK_T_mobile = 4,
};

// Peer flag bits.
enum : uint32_t {
    PEER_no_rebuild = 0x08, // the delayed tunnel rebuild skips the peer
};

// Peer bits of the servers' peer record.
enum : uint32_t {
    PBIT_mobile = 0x8,            // a mobile client
    PBIT_remote_test = 0x10,      // the peer accepts remote tests
    PBIT_keep_direct = 0x40,      // keeps its direct links when a network comes online
    PBIT_vpn_87 = 0x100000,       // understands VPN payload 0x87
    PBIT_current = 0x20000000,    // speaks the current tunnel format
};

// The peer's status word has two writers, each with bits of its own: the
// transport (its tunnel's standing: authentication, blocking, the settings
// in common, staleness) and the virtual LAN (the VPN bits: its domain's
// state, where the two sides' views of mode and addresses differ, the
// address conflict). The top four bits are unused.
enum : uint32_t {
    PST_transport_bits = 0x0000FFFF,
    PST_vlan_bits = 0x0FFF0000,
};

// Bits of a peer's status word named outside their writer.
enum : uint32_t {
    PST_auth_mask = 0xFF,         // authentication result, 0 verified and trusted
    PST_autoblocked = 0x100,
    PST_no_enc = 0x1000,          // no encryption setting in common
    PST_no_zip = 0x2000,          // no compression setting in common
    PST_blocked = 0x4000,
    PST_stale = 0x8000,           // even the best link misses keep-alives
    PST_vpn_40000 = 0x40000,      // the virtual LAN's; survives a tunnel reset
    PST_conflict = 0x80000,       // the virtual LAN's: VPN address conflict
};

// Where the tunnels' and links' timers are handled: the peer transport.
class transport_timer_cb {
public:
    virtual ~transport_timer_cb() = default;
    // The tunnel's key-exchange start timer `tm_ke`.
    virtual void on_tunnel_timer(tunnel& t) = 0;
    // One of the link's two timers (`tm_zombie`, `tm_ka`).
    virtual void on_link_timer(struct link& l, evl_timer& timer) = 0;
    // The tunnel's reliable-datagram session delivered a datagram / has a
    // packet to carry.
    virtual void on_rddp_packet(tunnel& t, const uint8_t* data, size_t len) = 0;
    virtual void rddp_send(tunnel& t, const uint8_t* packet, size_t len) = 0;
};

// What a new tunnel takes from the engine: the loop its timer runs on, the
// handler of that timer, the statistics slots (Tun.StatsIntvl ms,
// Tun.StatsCount slots) and the receive limiter's rate in bits per second
// (0: no limit).
struct tunnel_setup {
    evl* loop = nullptr;                 // null: the process-wide loop
    transport_timer_cb* timers = nullptr;
    uint32_t stats_width = 1000;
    uint32_t stats_count = 300;
    uint32_t rx_rate = 154000000;
    engine_ctx* ctx = nullptr;           // the engine of the key exchange; null: none
    peer_transport* transport = nullptr; // sends the frames of the peer's VPN domain; null: none
};

// One transport path of a tunnel. The tunnel holds one reference while the
// link is in its list; whoever works on a link across calls that may remove
// it (the receive path) holds one of its own.
struct link : shared_link, evl_cb, ref_counted {
    // A link of `t` with an empty record; the maker fills kind, address,
    // port, ids, sockets, prio and key material, appends it to the tunnel's
    // links and runs the add-link procedure. `server_rate` and `mobile_rate`
    // are the state's server-link and mobile-link rates.
    link(tunnel& t, evl& loop, uint32_t server_rate, uint32_t mobile_rate);
    ~link() override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& timer) override;

    // The id that links are numbered by; process-wide, so that ids stay
    // unique however many engines a process runs (the tests run two).
    static uint32_t next_id;

    uint32_t prio = 0;               // rank from the connection data; 0 for server and mobile links
    tunnel* t = nullptr;             // null once removed from its tunnel
    uint32_t tid = 0;                // the id incoming packets carry; key of the link-id map
    uint32_t tid_o = 0;              // the id written into outgoing packets
    ref_ptr<udp_sock> sk_udp;
    ref_ptr<tcp_sock> sk_tcp;
    std::unique_ptr<tun_mac> relay_mac;      // relayed links: HMAC-SHA-256 cut to 12 bytes
    std::unique_ptr<suite_v2_ctx> sa_legacy; // a legacy peer's protection
    std::unique_ptr<tun_sa> sa_in;   // link SAs, SPI 0, until a tunnel SA is in use
    std::unique_ptr<tun_sa> sa_out;
    evl_timer tm_zombie{this};
    evl_timer tm_ka{this};
    uint32_t peer_ka_interval = 0;   // ms; 0 until the peer announces it
    uint8_t peer_loss_report = 0;    // the peer wants a keep-alive when we see a gap
    link_stats stats;                // attached to the tunnel's statistics control
    // The traffic flag: set by every packet sent or received on the link,
    // cleared when the statistics event takes the statistics.
    bool stats_changed = false;
    uint64_t last_ts_sent = 0;       // ms, the last timestamp keep-alive item
    uint64_t made_ms = 0;            // the loop's ms when the link was made: bounds a peer's counts
    rate_limiter server_limiter;     // payload of LINK_T_server sends
    rate_limiter mobile_limiter;     // payload of LINK_T_mobile sends
    bytes keymat;                    // the connection data's key material
};

extern gauge link_gauge;

// The data part of a tunnel, as set_peer sends it.
struct shared_tunnel {
    uint32_t level = SA_level_none; // 1 no SA, 3 keyed, 4 authenticated, 9 legacy
    rsa_pubkey key;                 // the key the peer authenticated with
    uint32_t options = 0;           // of the current inbound SA: bits 0-1 encryption, 2-3 compression
    uint32_t local_options = 0;     // the options this side last proposed
    uint32_t peer_options = 0;      // the options the peer said it accepts
    uint8_t error = 0;              // no-connection: the servers refused the connection data
};

// The protected channel to one peer, embedded in it.
struct tunnel : shared_tunnel, evl_cb, rddp_cb {
    tunnel(peer& owner, const tunnel_setup& s);
    ~tunnel() override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& timer) override;
    void on_packet(const uint8_t* data, size_t len) override;
    void send(const uint8_t* packet, size_t len) override;
    transport_timer_cb* timers() const { return timers_; }

    peer& owner;
    std::vector<ref_ptr<struct link>> links; // in the order added; the statistics event sends their indexes
    sa_slots sec_i;                   // inbound SAs
    sa_slots sec_o;                   // outbound SAs; packets go out under sec_o.c
    // Replay state: the highest sequence number accepted and the window of
    // the 64 numbers up to it (bit k for numbers equal to k modulo 64).
    uint32_t rx_top = 0;
    uint64_t rx_map = 0;
    uint32_t tx_seq = 1;              // next sequence number to send
    uint64_t tx_serial = 0;           // the tunnel SA that tx_seq counts for; 0 for the link SAs
    uint32_t rekey_at = 0x80000000u;  // tx_seq past which a new key exchange is asked for
    uint8_t link_sa = 0;              // the links carry link SAs; a reset leaves it
    // Pending work of the tunnel's servicing.
    uint8_t need_ke = 1;              // a key exchange must be started
    uint8_t need_ae = 1;              // authentication must follow it
    uint8_t need_ka = 1;              // the links' keep-alive timers must be set up
    uint8_t need_dhcp = 1;            // a gateway member must still ask for an address
    evl_timer tm_ke{this};            // starts a key exchange
    tun_exchange xhg;                 // the key exchange in progress, its resends and reply cache
    stats_ctrl ctrl;                  // time base of the tunnel's and its links' sequences
    tunnel_stats stats;
    rate_limiter rx_limiter;          // bytes of every packet received on the links
    pkt_iv iv;                        // unpredictable IVs of the packets it encrypts
    uint64_t autoblock_time = 0;      // ms
    uint64_t last_frame_time = 0;     // ms, a VPN frame last sent to or received from the peer
    uint8_t rebuild_requests = 0;     // stops counting at 255
    // The reliable datagrams, while the tunnel has links; closed (and so
    // released) by the reset.
    rddp_session* rddp = nullptr;
    // A gateway's last address reply to this member: its number in `rddp`,
    // 0 for none. While it is unacknowledged, a repeated request is not
    // answered again.
    uint32_t dhcp_reply = 0;
private:
    transport_timer_cb* timers_ = nullptr;
};

// A domain reaches its peers through vpn_peer_cb.
struct peer : shared_peer, vpn_peer_cb, ref_counted {
    explicit peer(const tunnel_setup& s = {});
    ~peer() override;

    // The domain's verdict on the peer's address: shown as the conflict
    // bit while the peer has an address at all.
    void set_conflict(bool conflict) override;

    // Each writer of the status word sets its own bits through its own
    // operation, never the other's: the bits of `mask` take those of
    // `value`; true when the word changed. Neither marks the peer: the
    // caller does where the user interfaces must see the change.
    bool set_transport_status(uint32_t mask, uint32_t value);
    bool set_vlan_status(uint32_t mask, uint32_t value);

    // A legacy peer speaks neither the current tunnel format nor the mobile
    // one; it protects its links with suite_v2 contexts.
    bool legacy() const { return !(bits & (PBIT_current | PBIT_mobile)); }
    bool mobile() const { return (bits & PBIT_mobile) != 0; }
    // Speaks the current tunnel format and is not a mobile client.
    bool current_format() const { return (bits & (PBIT_current | PBIT_mobile)) == PBIT_current; }

    // What the peer's VPN domain hands it for the tunnel (transport_vpn.cc):
    // frames and packets leave as tunnel payloads, none while the peer is
    // blocked; a broadcast is not sent while the servers filter the peer.
    void send_eth_frame(const uint8_t* frame, uint32_t len) override;
    void send_ip_packet(const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code,
                        bool broadcast) override;
    void send_gw_frame(const uint8_t* packet, uint32_t len, uint8_t link_code, bool broadcast) override;
    std::string name() const override { return id; }

private:
    // The user interfaces' view of the peer is out of date: only the roster
    // marks and takes it (roster::mark_changed, take_changed).
    friend class roster;
    bool changed_ = false;

public:
    std::set<ipc_peer*> stats_clients;    // clients subscribed to this peer's statistics
    std::vector<member*> members;         // one per network membership
    bool kx_mark = false;                 // the next servicing starts a key exchange
    bool tunnel_rebuild = false;
    // Set when links of the tunnel were deleted; whoever deletes them calls
    // set_tunnel, which clears it.
    bool tunnel_changed = false;
    uint32_t flags = 0;                   // PEER_ bits
    uint32_t alias = 0;                   // the VPN alias of the per-peer settings, 0 when not set
    uint32_t proto = 2;                   // tunnel protocol: 2, or 1 after the fallback
    uint8_t authenticated = 0;            // a packet from the peer passed a MAC check
    uint8_t vpn_filter = 0;               // broadcast frames are not sent to the peer
    // The peer's entry in its VPN domain; must be empty when the peer goes.
    struct vpn_peer* vpn = nullptr;

    tunnel tun;                           // made and destroyed with the peer

private:
    peer_transport* transport_ = nullptr;
};
