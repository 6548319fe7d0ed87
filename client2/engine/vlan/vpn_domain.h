#pragma once

// One VPN domain: a virtual adapter of the system joined to the peers that
// the engine places in it. The domain drives its adapter (tapdev) through
// the states below, keeps one record per peer with the peer's addresses,
// and reports every change of state to the engine's side (vpn_domain_cb,
// the virtual LAN's domain set). The engine core reads its public fields
// for the records it sends the user interfaces. Loop thread only.
//
// The files: vpn_domain.cc (configuration, enabling and disabling, the
// adapter's and the jobs' results), vpn_domain_peers.cc (the per-peer
// records and their address tables).

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/transport/vpn_peer_cb.h"
#include "client2/engine/vlan/ip_pool.h"
#include "client2/engine/vlan/vpn_domain_gw.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "events/evl.h"
#include "netlib2/dns_msg.h"
#include "netdev/netdev_cb.h"
#include "tapdev2/tapdev.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct arp_packet;
struct engine_ctx;
struct nethdr;

enum : uint32_t {
    VPN_creating = 1,
    VPN_bridging = 2,
    VPN_deleting = 3,
    VPN_created = 4,
    VPN_disabled = 5,
    VPN_disabling = 6,
    VPN_down = 7,
    VPN_opening = 8,
    VPN_setting_up = 9,
    VPN_config_err = 10,
    VPN_up = 11,
};

// "VPN_creating" .. "VPN_up"; "?!" for anything else.
const char* vpn_state_name(uint32_t st);

// The MAC prefix of the adapters and members of gateway networks' domains:
// locally administered, the same in every engine.
inline constexpr std::array<uint8_t, 3> VPN_roam_oui{0x06, 0x54, 0x4E};
// The prefix of every virtual IPv6 address (fd54:6172:6e65:6c6c::/96).
inline constexpr std::array<uint8_t, 12> VPN_ip6_prefix{0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0};

using mac_addr = std::array<uint8_t, 6>;

class vpn_domain;

// The engine's side of a domain's events.
class vpn_domain_cb {
public:
    virtual ~vpn_domain_cb() = default;
    // Right after every change of the domain's state, with the new value.
    virtual void on_state(vpn_domain* d, uint32_t st) = 0;
    // A roaming member's addresses changed after its address translation.
    virtual void on_remapped(vpn_domain* d) = 0;
    virtual void on_up(vpn_domain* d, bool ok) = 0;
    virtual void on_disabled(vpn_domain* d, bool ok) = 0;
    virtual void add_bridge(vpn_domain* d, bool ok, const std::string& bridge) = 0;
    virtual void del_bridge(vpn_domain* d, bool ok) = 0;
};

// A peer's VPN settings as the engine hands them to its domain.
struct vpn_peer_cfg {
    bool eth_mode = false;   // the peer takes whole Ethernet frames
    bool l3_ip4_up = false;
    bool l3_ip6_up = false;
    bool log_ip4 = false;
    bool log_ip6 = false;
    uint32_t ip4 = 0;
    uint32_t ip4_alias = 0;  // a local alias address of the peer; 0 none
    std::array<uint8_t, 16> ip6{}; // all zero: none
    mac_addr mac{};          // the peer's MAC in roaming domains
    uint32_t req_ip4 = 0;    // the address a gateway member asked for
    uint32_t value = 0;      // kept for the engine
    std::string name;
};

// The record a domain keeps for each of its peers; the engine's peer
// points at it.
struct vpn_peer {
    vpn_domain* domain = nullptr; // cleared when the record is removed
    vpn_peer_cb* cb = nullptr;
    vpn_peer_cfg cfg;
    bool l3_conflict = false;
    std::set<mac_addr> macs;      // learned in a layer-2 domain
};

// The address by which a record is found: the alias, else the IPv4
// address, else the IPv4 address inside a virtual IPv6 address, else 0.
uint32_t vpn_peer_key(const vpn_peer_cfg& c);

class vpn_domain : public tapdev_cb, public netdev_cb, public evl_cb {
public:
    // In VPN_disabled; the retry interval is read here.
    vpn_domain(const std::string& name, std::unique_ptr<tapdev> tap, vpn_domain_cb* cb, engine_ctx& ctx);
    ~vpn_domain() override;

    // Applies new settings; `clients` is handed on to a gateway's pool.
    void config(const vpn_domain_cfg& c, std::set<std::string>* clients = nullptr);
    void enable();
    void disable();
    // Before the engine bridges the adapter.
    void set_bridging();
    // Takes the adapter out of `bridge`; the job's result comes back as
    // the callback's del_bridge.
    bool unbridge(const std::string& bridge);
    // The adapter was added or a bridge job ended.
    void created();
    // A new adapter is being installed for the domain.
    void set_creating();
    // The engine deletes the domain: closes an open adapter.
    void set_deleting();

    vpn_peer* add_peer(vpn_peer_cb* cb);
    void set_peer_cfg(vpn_peer* p, const vpn_peer_cfg& c);
    void del_peer(vpn_peer* p);

    tapdev& tap() { return *tap_; }
    const tapdev& tap() const { return *tap_; }
    const mac_addr& adapter_mac() const { return mac_; }
    uint32_t open_retries() const { return open_retries_; }
    uint32_t config_failures() const { return config_failures_; }

    // The adapter's and the jobs' results, and the open-retry timer.
    void on_tap_config(bool ok) override;
    void on_frame(uint8_t* data, uint32_t len) override;
    void on_tap_close() override;
    void on_set_tapdev(const std::string& name, bool up, bool ok) override;
    void on_add_bridge(const std::string& name, bool ok, const std::string& bridge) override;
    void on_del_bridge(const std::string& name, bool ok) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

    // Frame paths of layer-3 and layer-2 domains (vpn_domain_frames.cc).
    // From the adapter: a layer-3 domain picks the peers by the destination
    // MAC (7A:79 and the peer's key address) and hands them the IP packet,
    // a layer-2 domain hands whole frames to the peers that own the
    // destination MAC or floods them. `frame` is the adapter's read buffer,
    // which answers and address rewriting may change in place.
    void l3_on_tap_frame(uint8_t* frame, uint32_t len);
    void l2_on_tap_frame(uint8_t* frame, uint32_t len);
    // From the peer of record `p`: an IP packet (`link_code` the framing of
    // the frame it was taken from, 1 for Ethernet II; `net_code` 0 IPv4, 2
    // IPv6) becomes an Ethernet frame on the adapter; a layer-2 frame is
    // written as it is, and its source MAC is learned for `p`.
    void on_peer_frame(vpn_peer* p, const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code);
    void l2_on_peer_frame(vpn_peer* p, const uint8_t* frame, uint32_t len);
    // A peer learns at most so many MACs in a layer-2 domain; frames from
    // further ones are still delivered, and frames to them flood.
    static constexpr size_t l2_macs_max = 1024;

private:
    // Whether a line about a drop of `r` may be written now: the engine's
    // one drop log limits each reason's lines.
    bool frame_log_ok(drop_reason r);
    void l2_flood(const uint8_t* frame, uint32_t len);

    // A packet from a peer becomes a frame here, behind its Ethernet header.
    std::array<uint8_t, 1514> out_frame_{};

public:

    // What the engine core reads.
    const std::string name;
    vpn_domain_cb* const cb;
    uint32_t state = VPN_disabled;
    bool roaming = false;       // the domain of a gateway network
    bool gateway = false;       // this computer is that network's gateway
    std::string network_id;     // a roaming domain's network
    uint32_t addr = 0;          // the effective address and mask
    uint32_t mask = 0;
    std::array<uint8_t, 16> addr6{};
    uint8_t prefix6 = 0;
    uint32_t status = 0;        // bits 0-2 the engine's; 3 the translation failed
    vpn_domain_cfg cfg;
    bool locked = false;        // paused around an adapter installation: enable and disable only log

    uint32_t broadcast = 0;
    bool ip4_on = false;
    bool ip6_on = false;

    // Every record once; by key address; by learned MAC; by the low four
    // bytes of the configured MAC.
    std::set<vpn_peer*> peers;
    std::multimap<uint32_t, vpn_peer*> by_ip4;
    std::multimap<mac_addr, vpn_peer*> by_mac;
    std::map<uint32_t, vpn_peer*> by_cfg_mac;
    // Set whenever by_ip4 changes: loops that hand a frame to several
    // records stop when a send changed the tables under them.
    bool tables_changed = false;

    evl_timer retry_timer{this};

    // Local answers: ARP, the DHCP server that leases the adapter its own
    // address and IPv6 neighbour advertisements on the adapter, and answers
    // to peers that ask for this computer's name by mDNS or LLMNR
    // (vpn_domain_answers.cc, vpn_name_answer.cc). Each takes a frame that
    // parsed; the ARP answer is written over the request's buffer.
    void l3_on_arp(nethdr& h);
    void dhcp_server(const nethdr& h);
    // True when the packet goes no further.
    bool l3_on_icmp6(const nethdr& h);
    // `h` is an IP packet of the peer `p` (no Ethernet header), `link_code`
    // the one it came with. True when it was answered here and must not be
    // delivered to the adapter.
    bool name_answer(vpn_peer* p, const nethdr& h, uint8_t link_code);
    // The virtual gateway of a layer-3 domain that ARP and DHCP answer as,
    // 0 while the domain has no address; its IPv6 form.
    uint32_t virtual_gateway() const;
    std::array<uint8_t, 16> virtual_gateway6() const;
    // The bridged LAN's default gateway of a gateway domain; 0 otherwise.
    uint32_t router = 0;

    // ---- Address translation: a roaming member's NAT of subnets that clash
    // with local ones, and the alias addresses of layer-3 peers
    // (vpn_domain_nat.cc, vpn_nat_payload.cc).
    //
    // One renumbered subnet: its NAT base, its network on the gateway's
    // side and its mask, host order. Base and network are equal when the
    // subnet kept its numbers.
    struct nat_rec {
        uint32_t base = 0;
        uint32_t net = 0;
        uint32_t mask = 0;
    };
    // Set in `status` while the member's own subnet found no free place.
    static constexpr uint32_t status_nat_unresolved = 0x8;

    // Works out the member's addresses from its lease and the local
    // adapters, renumbers clashing subnets and tells the callback
    // (on_remapped). A failed adapter listing changes nothing.
    void nat_resolve();
    // Gateway side to NAT and back, in place on four bytes in network order.
    void nat_map_addr(uint8_t* a) const;
    void nat_unmap_addr(uint8_t* a) const;
    // The same on host-order values.
    uint32_t nat_map_addr(uint32_t a) const;
    uint32_t nat_unmap_addr(uint32_t a) const;
    // Rewrite a parsed IPv4 packet in place, checksums and the addresses
    // inside ICMP errors, DHCP, DNS and NetBIOS included. With `alias` the
    // destination (towards the peer) or the source (towards the adapter)
    // becomes `addr` (host order); without, the domain's NAT applies.
    void nat_tap_to_peer(const nethdr& h, bool alias, uint32_t addr);
    void nat_peer_to_tap(const nethdr& h, bool alias, uint32_t addr);

    // The member's own subnet and each renumbered routed subnet.
    nat_rec nat_header;
    std::vector<nat_rec> nat_entries;
    // The last pair that alias mode rewrote: (before, after), host order.
    std::pair<uint32_t, uint32_t> alias_pair{0, 0};
    // A roaming domain's network (effective address & mask).
    uint32_t network = 0;

private:
    void nat_rewrite(const nethdr& h, bool alias, uint32_t addr, bool to_tap);
    // What a rewrite keeps between packets so that none allocates: the
    // copy of the packet before the change and the DNS parser's lists.
    std::vector<uint8_t> nat_copy_;
    dns_msg nat_dns_;

public:
    // ---- Gateway networks' frame paths and the gateway's LAN services
    // (vpn_domain_gw.h), a part of the domain with its own state.
    vpn_domain_gw& gw() { return gw_; }
    const vpn_domain_gw& gw() const { return gw_; }
    // An IPv4 packet of the network from the peer of record `p`.
    void gw_on_peer_frame(vpn_peer* p, const uint8_t* packet, uint32_t len, uint8_t link_code)
    {
        gw_.on_peer_frame(p, packet, len, link_code);
    }

private:
    friend class vpn_domain_gw;
    // The first steps of answering ARP from the adapter's own system: true
    // when `a` (read from `h`) is its request to be answered.
    bool arp_request_from_adapter(nethdr& h, arp_packet& a);
    // Answers it in place for `t` at 7A:79 and `t`.
    void arp_answer(nethdr& h, arp_packet& a, uint32_t t);
    vpn_domain_gw gw_{*this};

public:
    // ---- Gateway address assignment (vpn_domain_pool.cc): a gateway
    // domain's address source, made by config once the domain is up and
    // reconfigured by every later config, and a member's unanswered
    // address request, which holds its set-up back.
    ip_pool* ipmgr() { return pool_.get(); }
    bool req_pending = false;

private:
    void config_pool(bool old_lan_dhcp, std::set<std::string>* clients);
    void release_pool();
    // The LAN's DHCP server as the source of a "dhcp" gateway.
    std::unique_ptr<ip_pool> new_dhcp_client();
    std::unique_ptr<ip_pool> pool_;

private:
    void set_state(uint32_t st);
    void compute_mac(uint8_t mac[6]) const;
    void release_services();
    void remove_addresses(vpn_peer* p);

    engine_ctx& ctx_;
    std::unique_ptr<tapdev> tap_;
    mac_addr mac_{};
    uint32_t open_retries_ = 0;
    uint32_t config_failures_ = 0;
};
