#pragma once

// The address pool of a gateway domain whose members lease their addresses
// from the bridged LAN's own DHCP server. The gateway acts as one DHCP
// client per member: each member appears on the LAN with its own MAC and
// client id, and the gateway sends the member's DHCP messages, ARP probes
// and announcement through the domain (net_cb), which writes them to the
// adapter that the system bridges with the LAN. Replies and ARP frames read
// from the LAN come back through on_frame. Results reach the engine through
// ip_pool_cb: on_ip_ready once a lease is bound (or extended, or asked for
// again while held), on_ip_error when the server never answered.
//
// Each lease (dhcp_info) has one timer and walks the states below. Times
// are the event loop's monotonic seconds, held in 64 bits so that the
// infinite lease and long lease times never wrap; timer intervals are
// clamped to an hour. The Dhcp.* settings are read at each use.
// Loop thread only; no callback is made from release or the destructor.
//
// The files: dhcp_client.cc (leases, states and timers), dhcp_client_send.cc
// (the frames sent), dhcp_client_recv.cc (replies and probe conflicts).

#include "client2/engine/vlan/ip_pool.h"
#include "events/evl.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class drop_log;
class net_cb;
struct dhcp_msg;
struct nethdr;
struct shared_config;

enum dhcp_state : uint32_t {
    DHCP_init = 0,
    DHCP_selecting = 1,
    DHCP_requesting = 2,
    DHCP_init_reboot = 3,
    DHCP_rebooting = 4,
    DHCP_bound = 5,
    DHCP_renewing = 6,
    DHCP_rebinding = 7,
};

// "'init'" .. "'rebinding'"; "???" for anything else.
const char* dhcp_state_name(uint32_t st);

// A lease time of all ones: the lease never ends and is never renewed.
constexpr uint32_t dhcp_infinite = 0xFFFFFFFF;
// The absolute time of an infinite lease and its T1 and T2.
constexpr int64_t dhcp_never = INT64_MAX;

class dhcp_info;

// The lease's owner, told when the lease's timer fires.
class dhcp_info_cb {
public:
    virtual ~dhcp_info_cb() = default;
    virtual void on_lease_timer(dhcp_info* info) = 0;
};

// One member's lease. Addresses are host-order numbers.
class dhcp_info : public evl_cb {
public:
    dhcp_info(dhcp_info_cb* cb, evl& loop);
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

    dhcp_info_cb* _cb;
    evl_timer tm{this};
    std::string client_id;
    std::array<uint8_t, 6> mac{};
    std::string host;
    uint32_t state = DHCP_init;
    uint32_t rto = 0;    // next retransmission interval, ms
    uint32_t probes = 0; // ARP probes sent for the new address; 0 when not probing
    int64_t base = 0;    // when the current exchange started, s
    // As received until the ACK is taken over, then absolute (base added).
    int64_t lease = 0, t1 = 0, t2 = 0;
    uint32_t xid = 0; // 0: none
    uint32_t addr = 0, mask = 0, server = 0, relay = 0, router = 0;
    std::vector<uint32_t> dns;
    std::string domain;
    std::vector<uint32_t> nbt_servers;
    uint8_t nbt_node = 0;
};

ip_info dhcp_make_ip_info(const dhcp_info& info);

class dhcp_client : public ip_pool, public dhcp_info_cb {
public:
    // `cfg` is read at each use and must outlive the client, as must
    // `drops`, which limits the lines about replies of the LAN dropped.
    dhcp_client(net_cb* ncb, ip_pool_cb* cb, const shared_config& cfg, drop_log& drops, evl& loop = evl_default());
    ~dhcp_client() override;

    void renew(const std::string& client_id, uint32_t requested, const mac_addr& hw,
               const std::string& host) override;
    void release(const std::string& client_id) override;
    void on_frame(const nethdr& h) override;
    void on_lease_timer(dhcp_info* info) override;

    // The lease of a client id, or null.
    const dhcp_info* find(const std::string& client_id) const;
    size_t size() const { return clients.size(); }

private:
    int64_t now() const;
    void set_state(dhcp_info& i, uint32_t st);
    // Takes the next transaction id; `reg` makes it the lease's own.
    uint32_t take_xid(dhcp_info& i, bool reg);
    void unregister_xid(dhcp_info& i);
    void unprobe(dhcp_info& i);
    void arm(dhcp_info& i, int64_t ms);
    void arm_retransmit(dhcp_info& i);
    void start_selecting(dhcp_info& i);
    void go_init(dhcp_info& i, uint32_t ms);
    void give_up(dhcp_info& i, const char* why);
    void bind(dhcp_info& i);
    void t1_step(dhcp_info& i);
    void t2_step(dhcp_info& i);
    void erase(dhcp_info& i);

    void send_discover(dhcp_info& i);
    void send_request(dhcp_info& i);
    void send_decline(dhcp_info& i);
    void send_release(dhcp_info& i);
    void send_probe(const dhcp_info& i);
    void send_announce(const dhcp_info& i);
    void send_arp(const dhcp_info& i, uint16_t op, uint32_t spa, uint32_t tpa, bool broadcast_tha);

    void on_reply(const nethdr& h);
    void on_arp(const nethdr& h);
    void on_offer(dhcp_info& i, const dhcp_msg& m);
    void on_ack(dhcp_info& i, const dhcp_msg& m);
    void on_nak(dhcp_info& i);
    void decline(dhcp_info& i);

    net_cb* _ncb;
    ip_pool_cb* _cb;
    const shared_config& cfg_;
    drop_log& drops_;
    evl& loop_;
    std::map<std::string, std::unique_ptr<dhcp_info>> clients;
    std::map<uint32_t, dhcp_info*> by_xid;
    std::map<uint32_t, dhcp_info*> by_addr;
    uint32_t next_xid = 0;
};
