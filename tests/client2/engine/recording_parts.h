#pragma once

// Test forms of the peer transport, of the virtual LAN (its address
// assignment's entry points) and of the adapter layer, which the engine's
// fixtures hand the engine in place of the product's. Each call is kept as a line of
// text in the one recorder that the three share, in order, naming the peer
// or domain it was about; the few that return something return what the
// test set. The adapter's IPv6 stack job only records the call; the test
// ends the job by calling the hub's on_load_ipv6_stack. The domains' adapter
// jobs wait in the recorder until the test finishes them, in order; their
// adapters are in memory (mem_tap).

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/engine.h"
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

    void reset() { *this = seam_calls(); }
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

class recording_transport : public peer_transport {
public:
    recording_transport(evl& loop, seam_calls& rec) : peer_transport(loop), rec_(rec) {}

    void tunnel_dispatch(struct link& l, uint32_t level, uint8_t* payload, size_t len) override;
    void service_tunnel(tunnel* t) override;
    void setup_link_timers(struct link& l) override;
    void send_link_ka(struct link& l) override;

    // Records the dispatch, the servicing and the keep-alive calls and then
    // runs the transport's own forms of them; otherwise recording is all
    // the servicing and the keep-alives do.
    bool servicing = false;
    // Records peer-to-peer packets as "p2p_send <id> <hex> last=N server=N"
    // instead of sending them.
    bool record_p2p = false;
    bool p2p_send(const std::string& peer_id, const bytes& packet, uint8_t last_piece, uint8_t via_server) override;
    // Hands the VPN payloads (0x80, 0x87, 0x89) to the transport's own
    // dispatch, which gives them to the peer's VPN domain.
    bool vpn_payloads = false;

    // Counts one packet of `payload_len` bytes on the link as the send and
    // receive paths do (its statistics and the keep-alive's counters).
    void count(struct link& l, bool sent, size_t payload_len) { count_traffic(l, sent, payload_len, payload_len); }

private:
    void note_servicing(tunnel* t);
    seam_calls& rec_;
};

class recording_vlan : public vlan {
public:
    explicit recording_vlan(seam_calls& rec) : rec_(rec) {}

    // The address assignment's entry points: recorded, then run.
    void renew_domain_ips(vpn_domain* d, std::set<std::string>* peer_ids) override;
    void release_ip(peer* p) override;
    void setup_gw_vpn_peer(peer* p, const vpn_peer_cfg& c) override;
    void send_rddp_dhcp_request(peer* p) override;
    void on_rddp_dhcp(peer* p, parser& r) override;

private:
    seam_calls& rec_;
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

// The three forms over one recorder, with the engine program's host
// services, ready to hand to an engine.
struct recording_parts {
    explicit recording_parts(evl& loop) : tun(loop, calls), vpn(calls), adp(calls) {}

    engine_parts parts() { return engine_parts{host, &tun, &vpn, &adp}; }

    seam_calls calls;
    win32_host_services host;
    recording_transport tun;
    recording_vlan vpn;
    recording_adapter adp;
};
