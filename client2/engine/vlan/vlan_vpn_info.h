#pragma once

// This client's own virtual addresses and the VPN information that peers
// exchange (vlan_vpn_info.cc), a part of the virtual LAN with its own state.
// The own addresses are derived from the state's VIP4Addr, VIP4Mask and
// Bits; domains that take the own address are configured with them. The
// VPN information travels in reliable datagrams (type 4): this client's
// mode and addresses to one peer or to every peer of a domain, and a peer's
// received. The virtual LAN owns the part and reaches it through
// `vlan::vpn_info()`. Loop thread only.

#include <array>
#include <cstdint>

class parser;
class vlan;
class vpn_domain;
struct engine_ctx;
struct peer;

class vlan_vpn_info {
public:
    explicit vlan_vpn_info(vlan& v) : v_(v) {}
    vlan_vpn_info(const vlan_vpn_info&) = delete;
    vlan_vpn_info& operator=(const vlan_vpn_info&) = delete;
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }

    void update_own_vpn_addr(bool notify);
    uint32_t own_ip4() const { return own_ip4_; }
    uint32_t own_mask() const { return own_mask_; }
    const std::array<uint8_t, 16>& own_ip6() const { return own_ip6_; }
    uint8_t own_prefix() const { return own_prefix_; }

    // The receiver throws `parser::err` on a malformed datagram and changes
    // nothing then.
    void send_vpn_info(peer* p);
    void send_vpn_info_all(vpn_domain* d);
    void on_rddp_vpn_info(peer* p, parser& r);
    // The peer's VPN information is the virtual LAN's slice of a peer: the
    // transport reports the events that change it. A legacy peer sends
    // none, so its first keyed link stands for it (its assigned address,
    // layer 3); a tunnel that lost its last link forgets it and the VPN bits
    // of the peer's status word (but for those that outlast the reset).
    void legacy_vpn_info(peer& p);
    void forget_vpn_info(peer& p);
    // The VPN alias of the peer's settings (0: none), which places it in
    // its domain at the next move_vpn_peer.
    void set_peer_alias(peer& p, uint32_t alias);

private:
    vlan& v_;
    engine_ctx* ctx_ = nullptr;
    uint32_t own_ip4_ = 0;
    uint32_t own_mask_ = 0;
    std::array<uint8_t, 16> own_ip6_{};
    uint8_t own_prefix_ = 0;
};
