#pragma once

// The virtual LAN as the engine's other parts reach it: the VPN domains by
// name, which are kept here, and the operations that create, set up,
// enable, disable, bridge and delete them with their adapters (built here:
// vlan_domains.cc, vlan_roaming.cc), the placing of peers in them with
// their VPN status (vlan_peers.cc); and it owns three parts, each with its
// own state: this client's own virtual addresses and the VPN information
// that peers exchange (vlan_vpn_info.h), the address report
// (vlan_report.h), and a gateway's address assignment to its members
// (vlan_gw_dhcp.h), whose steps the engine's watcher (exchange_observer.h)
// sees. Loop thread only.

#include "client2/engine/roster/roster_vpn_cb.h"
#include "client2/engine/transport/peer_vpn_events.h"
#include "client2/engine/vlan/vlan_gw_dhcp.h"
#include "client2/engine/vlan/vlan_report.h"
#include "client2/engine/vlan/vlan_vpn_info.h"
#include "client2/engine/vlan/vpn_domain.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class parser;
struct engine_ctx;
struct member;
struct network;
struct peer;
struct shared_peer_cfg;

// Forgets what a member's gateway leased to it; the entry keeps its own
// address, mask and routed subnets.
void vpn_clear_lease(vpn_domain_cfg& c);

class vlan : public roster_vpn_cb, public peer_vpn_events, public vpn_domain_cb, public netdev_cb {
public:
    vlan() = default;
    ~vlan() override;
    // By the engine that it serves, before anything else is called.
    void attach(engine_ctx& ctx)
    {
        ctx_ = &ctx;
        vpn_info_.attach(ctx);
        report_.attach(ctx);
        gw_dhcp_.attach(ctx);
    }
    vlan(const vlan&) = delete;
    vlan& operator=(const vlan&) = delete;

    // Calls f(vpn_domain&) for every domain in name order; f adds and
    // removes none.
    template <class F>
    void for_each_domain(F&& f) const
    {
        for (const auto& [name, d] : domains_)
            f(*d);
    }
    size_t domain_count() const { return domains_.size(); }
    // The domain named `name`, or null.
    vpn_domain* find(const std::string& name) const;
    // Files a domain built elsewhere under its name, replacing one there
    // (test fixtures build theirs over an adapter of their own).
    vpn_domain* adopt_domain(std::unique_ptr<vpn_domain> d);
    // At the shutdown, after the domains were disabled.
    void clear();

    // What the host hands in before the start: its setting Vpn.ResetVDHCP,
    // read when a domain's adapter is built (none: off).
    void set_reset_vdhcp(const bool* setting) { reset_vdhcp_ = setting; }

    // Builds the domain of an existing settings entry; with `create` (not
    // for "Null") its adapter is installed first. 1 built, 0 no entry or
    // the domain exists.
    int32_t add_vpn_domain(const std::string& name, bool create);
    // Going online: every domain that is not roaming is wanted up.
    void enable_vpn_domains();
    // Going offline: every domain is disabled; `names` gets the ordinary
    // ones that were enabled. With `keep` the settings are not saved.
    void disable_vpn_domains(bool keep, std::vector<std::string>& names);
    // Applies the domain's settings entry to it; `peer_ids` gets the
    // clients whose addresses must be sent again.
    void setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool force);
    // Removes a domain, its adapter and its settings entry; true when done
    // or started.
    bool delete_vpn_domain(const std::string& name);
    void disable(vpn_domain* d);

    // Gateway networks (vlan_roaming.cc).
    // Bridges a roaming domain's adapter (gateway) or takes it out of its
    // bridge (member).
    void setup_bridge(const std::string& name);
    // Creates, re-creates, re-bridges or deletes a gateway network's own
    // domain as the network's bits and membership say.
    void update_roaming_domain(network* n) override;
    // Deletes the domain of a gateway network that is being removed.
    void drop_net_vpn_domain(network* n) override;
    // Enables or disables a gateway network's domain with its online state.
    void set_net_domain_enabled(network* n) override;
    // The system's network clients on a member's gateway adapter.
    void set_domain_net_clients(network* n, bool enable) override;

    // The domains taken out of `domains` whose adapter is being removed,
    // in the order of deletion.
    size_t del_domain_count() const { return del_domains_.size(); }
    // The pause around an adapter installation (the host decides whether
    // it acts). Pause: every domain past VPN_disabled is disabled once,
    // remembered and locked; resume: every remembered domain is unlocked
    // and, when its settings still want it, enabled again.
    void pause_domains(bool pause);
    // The names that the pause disabled.
    std::set<std::string> paused_domain_names() const { return paused_; }

    // The adapter jobs' results for the domain set.
    void on_add_tapdev(const std::string& name, bool ok) override;
    void on_del_tapdev(const std::string& name, bool ok) override;
    // A domain's events.
    void on_state(vpn_domain* d, uint32_t st) override;
    void on_remapped(vpn_domain* d) override;
    void on_up(vpn_domain* d, bool ok) override;
    void on_disabled(vpn_domain* d, bool ok) override;
    void add_bridge(vpn_domain* d, bool ok, const std::string& bridge) override;
    void del_bridge(vpn_domain* d, bool ok) override;

    // Peers in domains (vlan_peers.cc).
    // Places the peer in the domain its settings name ("Null" when that one
    // is missing or being deleted) and installs its VPN settings there.
    void move_vpn_peer(peer* p) override;
    // Places every peer again.
    void rebind_vpn_peers();
    // Recomputes the VPN status of the domain's peers and sends them to the
    // user interfaces; the same for every domain.
    void refresh_domain_peers(vpn_domain* d);
    void refresh_all_domain_peers();
    // A peer became a member of a network / left a gateway network.
    void set_peer_vpn_domain(member* m) override;
    void reset_peer_vpn_domain(member* m) override;
    // A peer that is being deleted leaves the domain of its VPN entry.
    void remove_vpn_peer(peer* p) override;
    // The peer is deleted: it leaves its domain and forgets the domain's
    // name.
    void peer_deleted(peer* p) override;
    // Whether the peer's VPN entry is in a gateway network's domain.
    bool in_gateway_domain(peer* p) const override;

    // This client's own virtual addresses and the VPN information that
    // peers exchange (vlan_vpn_info.h).
    vlan_vpn_info& vpn_info() { return vpn_info_; }
    void send_vpn_info(peer* p) override { vpn_info_.send_vpn_info(p); }
    void on_rddp_vpn_info(peer* p, parser& r) override { vpn_info_.on_rddp_vpn_info(p, r); }
    void legacy_vpn_info(peer& p) override { vpn_info_.legacy_vpn_info(p); }
    void forget_vpn_info(peer& p) override { vpn_info_.forget_vpn_info(p); }

    // ---- Gateway address assignment (vlan_gw_dhcp.h).
    vlan_gw_dhcp& gw_dhcp() { return gw_dhcp_; }
    void send_rddp_dhcp_request(peer* p) override { gw_dhcp_.send_rddp_dhcp_request(p); }
    void on_rddp_dhcp(peer* p, parser& r) override { gw_dhcp_.on_rddp_dhcp(p, r); }
    void release_ip(peer* p) override { gw_dhcp_.release_ip(p); }
    void request_mobile_ip(peer* p) override { gw_dhcp_.request_mobile_ip(p); }

    // ---- The local adapter report (vlan_report.h).
    vlan_report& report() { return report_; }

    // ---- A gateway domain's LAN address, mask and default gateway from
    // the bridge that holds its adapter.
    void gw_update_lan_info(vpn_domain* d) override { d->gw().update_lan_info(); }

private:
    engine_ctx* ctx_ = nullptr;
    bool pre_deleted(const vpn_domain* d) const;
    void set_up_again(vpn_domain* d);
    // Calls `fn` once for every peer whose VPN entry is in `d`, also when
    // `fn` adds or removes peers.
    void walk_domain_peers(vpn_domain* d, const std::function<void(peer*)>& fn);
    void update_peer_vpn_status(peer* p, vpn_domain* d);
    void update_gw_peer_vpn_status(peer* p, vpn_domain* d);
    // Writes the peer's settings with its new domain, then places it where
    // its file names.
    void store_peer_vpn_domain(peer* p, const shared_peer_cfg& pc);

    const bool* reset_vdhcp_ = nullptr;
    // The parts, made before the domains and gone after them: the domains'
    // address sources report to the address assignment.
    vlan_vpn_info vpn_info_{*this};
    vlan_report report_{*this};
    vlan_gw_dhcp gw_dhcp_{*this};
    std::map<std::string, std::unique_ptr<vpn_domain>> domains_; // by name
    std::vector<std::unique_ptr<vpn_domain>> del_domains_;
    std::set<std::string> paused_;
    // The log of what the virtual LAN drops because of outside input (the
    // adapters' and bridged LANs' frames, the address requests of peers);
    // its domains and their DHCP clients write to it.
    friend class vpn_domain;
    friend class vlan_vpn_info;
    friend class vlan_report;
    friend class vlan_gw_dhcp;
    drop_log drops_;
};
