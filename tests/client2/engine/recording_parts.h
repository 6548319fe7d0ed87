#pragma once

// A recording form of the adapter layer and a watcher of the exchanges with
// the peers, which the engine's fixtures hand the engine with the product's
// peer transport; the virtual LAN is the product's too. Each call and event
// is kept as a line of text in the one recorder that the two share, in
// order, naming the peer or domain it was about; the few calls that return
// something return what the test set. The adapter's IPv6 stack job only
// records the call; the test ends the job by calling the hub's
// on_load_ipv6_stack. The domains' adapter jobs wait in the recorder until
// the test finishes them, in order; their adapters are in memory (mem_tap).

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine.h"
#include "client2/engine/exchange_observer.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/engine/win32/engine_host.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

struct seam_calls {
    std::vector<std::string> calls;
    // The adapter jobs queued and not finished yet, first first.
    std::deque<netdev_job> jobs;
    // So many of the next adapter opens fail.
    uint32_t open_failures = 0;
    // What the adapter listing gives.
    std::vector<ip4_adapter> ip4_adapters;
    // What netdev_list lists.
    std::vector<netdev_info> netdevs;
    // The adapter listing fails.
    bool ip4_list_fails = false;
    // The bridge that a finished add_bridge job names.
    std::string bridge_made = "br-lan";
    // What ensure_tapdev_name answers, one try after the other; false once
    // they are used up.
    std::vector<bool> tapdev_named;
    // The last frame an adapter in memory was given to write.
    bytes last_frame;
    // Peer-to-peer packets handed to the transport are recorded as
    // "p2p_send <id> <hex> last=N server=N" (and then sent).
    bool record_p2p = false;

    // Forgets what was recorded and set, except whether p2p packets are
    // recorded.
    void reset()
    {
        const bool p2p = record_p2p;
        *this = seam_calls();
        record_p2p = p2p;
    }
    void note(const std::string& text) { calls.push_back(text); }
    // The calls whose text starts with `prefix`.
    std::vector<std::string> named(const std::string& prefix) const;
    // Reports the first waiting job to its owner; false when none waits.
    bool finish_job(bool ok = true);
    // Finishes jobs, those they queue included, until none waits.
    void finish_jobs(bool ok = true);
};

// An adapter in memory: opens unless the recorder says otherwise, records
// its configurations, MAC and closing.
class mem_tap : public tapdev {
public:
    mem_tap(const std::string& name, seam_calls& rec) : name_(name), rec_(rec) {}

    bool init(tapdev_cb* cb) override;
    void close() override;
    void config(const tap_conf& conf) override;
    void config(uint32_t ip, uint32_t mask, const std::array<uint8_t, 16>& ip6, uint8_t ip6_prefix) override;
    void release() override;
    // Keeps the last frame in the recorder.
    void write(const uint8_t* data, uint32_t len) override
    {
        rec_.last_frame.assign(reinterpret_cast<const char*>(data), len);
    }
    void get_mac(uint8_t mac[6]) const override;
    bool set_mac(const uint8_t mac[6]) override;
    std::string name() const override { return name_; }

    tapdev_cb* cb = nullptr;
    uint8_t mac[6] = {};

private:
    std::string name_;
    seam_calls& rec_;
};

// The engine's watcher of exchanges: writes each event it is shown into the
// recorder as a line naming the peer or domain, in the words of the call
// that caused it ("send_rddp_dhcp_request <id>").
class recording_observer : public exchange_observer {
public:
    recording_observer(seam_calls& rec, const peer_transport& tun) : rec_(rec), tun_(tun) {}

    // Only a peer that the roster holds is named ("service_tunnel ?"
    // otherwise), with the two flags that decide how its tunnel is looked
    // after.
    void on_tunnel_serviced(const peer& p) override;
    void on_p2p_packet(const std::string& peer_id, const bytes& packet, uint8_t last_piece,
                       uint8_t via_server) override;
    void on_dhcp_request(const peer& p) override;
    void on_dhcp_packet(const peer& p) override;
    void on_gw_peer_setup(const peer& p, const vpn_peer_cfg& c) override;
    void on_domain_ips_renewed(const vpn_domain& d, const std::set<std::string>* peer_ids) override;
    void on_ip_released(const peer& p) override;

private:
    seam_calls& rec_;
    const peer_transport& tun_;
};

class recording_adapter : public adapter_layer {
public:
    explicit recording_adapter(seam_calls& rec) : rec_(rec) {}
    // Queues a job: recorded as "<kind> <name> ..." and kept until the test
    // finishes it.
    void queue(netdev_job job, const std::string& text);

    bool load_ipv6_stack(evl& loop, netdev_cb* cb) override;
    bool task_busy() override { return false; }
    std::unique_ptr<tapdev> make_tap(evl& loop, const std::string& name, bool reset_vdhcp) override;
    void add_tapdev(evl& loop, const std::string& name, netdev_cb* cb) override;
    void set_tapdev(evl& loop, const std::string& name, bool up, netdev_cb* cb) override;
    void del_tapdev(evl& loop, const std::string& name, netdev_cb* cb) override;
    void add_bridge(evl& loop, const std::string& name, const std::string& conn, const std::string& bridge,
                    netdev_cb* cb) override;
    bool del_bridge(evl& loop, const std::string& name, const std::string& bridge, netdev_cb* cb) override;
    void set_netcli(evl& loop, const std::string& name, bool enable, netdev_cb* cb) override;
    bool list_ip4_adapters(std::vector<ip4_adapter>& out) override;
    bool netdev_list(std::vector<netdev_info>& out) override;
    bool ensure_tapdev_name() override;
    // Recorded as "setup_routes <name> <gateway> <network>/<mask> ...".
    bool setup_routes(const std::string& name, uint32_t gateway,
                      const std::vector<std::pair<uint32_t, uint32_t>>& routes) override;

private:
    seam_calls& rec_;
};

// The product's transport and the two recording forms over one recorder,
// with the engine program's host services, ready to hand to an engine.
struct recording_parts {
    explicit recording_parts(evl& loop) : tun(loop), watch(calls, tun), adp(calls) {}

    // The engine makes the product's virtual LAN.
    engine_parts parts() { return engine_parts{host, &tun, nullptr, &adp, &watch}; }

    seam_calls calls;
    win32_host_services host;
    peer_transport tun;
    recording_observer watch;
    recording_adapter adp;
};
