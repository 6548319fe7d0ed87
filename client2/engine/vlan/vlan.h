#pragma once

// The virtual LAN as the engine's other parts reach it: the VPN domains by
// name, which are kept here, and the operations that create, set up,
// disable and delete them, which the subsystem fills in. Until it is built
// the product runs `vlan_absent`, which logs once that the part is missing
// and reports failure; tests pass their own form. Loop thread only.

#include "client2/engine/vlan/vpn_domain.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct engine_ctx;
struct member;
struct network;
struct peer;

// The name of a gateway network's own VPN domain: "Tarnell - " and the
// network's id.
std::string vpn_roaming_domain_name(const std::string& network_id);

class vlan : public vpn_domain_cb, public ip_pool_cb {
public:
    vlan() = default;
    ~vlan() override = default;
    // By the engine that it serves, before anything else is called.
    void attach(engine_ctx& ctx) { ctx_ = &ctx; }
    vlan(const vlan&) = delete;
    vlan& operator=(const vlan&) = delete;

    std::map<std::string, std::unique_ptr<vpn_domain>>& domains() { return domains_; }
    const std::map<std::string, std::unique_ptr<vpn_domain>>& domains() const { return domains_; }
    // At the shutdown, after the domains were disabled.
    void clear() { domains_.clear(); }

    virtual int32_t add_vpn_domain(const std::string& name, bool start) = 0;
    virtual void enable_vpn_domains() = 0;
    // Disables every domain; `names` gets those that were enabled.
    virtual void disable_vpn_domains(bool on_shutdown, std::vector<std::string>& names) = 0;
    virtual void setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag) = 0;
    virtual bool delete_vpn_domain(const std::string& name) = 0;
    virtual void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids) = 0;
    virtual void refresh_domain_peers(vpn_domain* d) = 0;
    virtual void move_vpn_peer(peer* p) = 0;
    virtual void rebind_vpn_peers() = 0;
    virtual void update_own_vpn_addr(bool flag) = 0;
    virtual void send_msg_t21_log_nat() = 0;
    virtual void disable(vpn_domain* d) = 0;
    virtual void gw_update_lan_info(vpn_domain* d) = 0;
    // Networks and members (the server session calls these as they change).
    // Creates, re-creates or deletes a gateway network's own domain.
    virtual void update_roaming_domain(network* n) = 0;
    // Deletes the domain of a gateway network that is being removed.
    virtual void drop_net_vpn_domain(network* n) = 0;
    // Enables or disables a gateway network's domain with its online state.
    virtual void set_net_domain_enabled(network* n) = 0;
    // The host's network clients on a spoke's gateway adapter, on or off.
    virtual void set_domain_net_clients(network* n, bool enable) = 0;
    // A peer became a member of a network / left one.
    virtual void set_peer_vpn_domain(member* m) = 0;
    virtual void reset_peer_vpn_domain(member* m) = 0;
    // A peer that is being deleted leaves the domain of its VPN entry.
    virtual void remove_vpn_peer(peer* p) = 0;
    // Whether the peer's VPN entry is in a gateway network's domain.
    virtual bool in_gateway_domain(peer* p) = 0;
    // Gives back the address that the peer's gateway domain leased to it.
    virtual void release_ip(peer* p) = 0;

protected:
    engine_ctx* ctx_ = nullptr;

private:
    std::map<std::string, std::unique_ptr<vpn_domain>> domains_; // by name
};

// The product's virtual LAN until the subsystem is built.
class vlan_absent : public vlan {
public:
    using vlan::vlan;

    int32_t add_vpn_domain(const std::string& name, bool start) override;
    void enable_vpn_domains() override;
    void disable_vpn_domains(bool on_shutdown, std::vector<std::string>& names) override;
    void setup_vpn_domain(vpn_domain* d, std::set<std::string>* peer_ids, bool flag) override;
    bool delete_vpn_domain(const std::string& name) override;
    void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids) override;
    void refresh_domain_peers(vpn_domain* d) override;
    void move_vpn_peer(peer* p) override;
    void rebind_vpn_peers() override;
    void update_own_vpn_addr(bool flag) override;
    void send_msg_t21_log_nat() override;
    void disable(vpn_domain* d) override;
    void gw_update_lan_info(vpn_domain* d) override;
    void update_roaming_domain(network* n) override;
    void drop_net_vpn_domain(network* n) override;
    void set_net_domain_enabled(network* n) override;
    void set_domain_net_clients(network* n, bool enable) override;
    void set_peer_vpn_domain(member* m) override;
    void reset_peer_vpn_domain(member* m) override;
    void remove_vpn_peer(peer* p) override;
    bool in_gateway_domain(peer* p) override;
    void release_ip(peer* p) override;

private:
    void missing(const char* area, const char* what);
    std::set<std::string> logged_;
};
