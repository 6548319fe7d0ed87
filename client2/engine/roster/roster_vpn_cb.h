#pragma once

// What the roster tells the virtual LAN when peers, memberships and
// networks change, so that their VPN domains follow: the virtual LAN
// (vlan/vlan.h) is the one form, and the roster reaches it as the
// context's `vpn_events`. Loop thread only.

struct member;
struct network;
struct peer;

class roster_vpn_cb {
public:
    // Places the peer in the domain its settings name.
    virtual void move_vpn_peer(peer* p) = 0;
    // A peer became a member of a network / left a gateway network.
    virtual void set_peer_vpn_domain(member* m) = 0;
    virtual void reset_peer_vpn_domain(member* m) = 0;
    // A peer that is being deleted leaves the domain of its VPN entry.
    virtual void remove_vpn_peer(peer* p) = 0;
    // The peer is deleted: it leaves its domain and forgets the domain's
    // name.
    virtual void peer_deleted(peer* p) = 0;
    // A gateway network's own domain: created, re-created, re-bridged or
    // deleted as the network's bits and membership say; deleted with the
    // network; enabled or disabled with its online state; the system's
    // network clients on a member's gateway adapter.
    virtual void update_roaming_domain(network* n) = 0;
    virtual void drop_net_vpn_domain(network* n) = 0;
    virtual void set_net_domain_enabled(network* n) = 0;
    virtual void set_domain_net_clients(network* n, bool enable) = 0;

protected:
    ~roster_vpn_cb() = default;
};
