#pragma once

// The ARP cache of a gateway domain's bridged LAN: which hardware address
// each IPv4 address of the LAN has, learned from who-has requests that the
// gateway sends itself, from the replies to them and from the ARP traffic
// that the domain sees. An entry waits `Arp.Request` ms for its reply, then
// stays failed for `Arp.Incomplete` ms (packets to it are dropped); a
// resolved one lives `Arp.Completed` ms. The settings are read at each use.
// The cache tells its user when a request it started resolved or failed, so
// that the user can send or drop the frames it holds for that address.
// Loop thread only.
//
// net_cb is how the address services of a gateway domain (this cache and
// the LAN's DHCP client) put frames on the bridged LAN.

#include "events/evl.h"

#include <cstdint>
#include <map>
#include <memory>

struct arp_packet;
struct shared_config;

// Sends frames onto the bridged LAN; the gateway domain implements it.
class net_cb {
public:
    virtual ~net_cb() = default;
    // A complete Ethernet frame, sent as it is.
    virtual void net_send_frame(const uint8_t* frame, uint32_t len) = 0;
    // An Ethernet frame carrying an IPv4 packet towards the LAN address
    // `next_hop` (host order): broadcasts and multicasts go as they are,
    // other frames get the next hop's hardware address as their destination,
    // resolved through the ARP cache; a frame is held while that resolution
    // is under way and dropped when it fails.
    virtual void net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop) = 0;
};

// The results of the who-has requests that the cache started.
class arp_cache_cb {
public:
    virtual void on_arp_resolved(uint32_t addr, const uint8_t mac[6]) = 0;
    virtual void on_arp_failed(uint32_t addr) = 0;
    virtual ~arp_cache_cb() = default;
};

enum : uint32_t {
    ARP_requesting = 0,
    ARP_completed = 1,
    ARP_failed = 2,
};

class arp_entry;

// The owner of the entries: their one timer reports here.
class arp_entry_cb {
public:
    virtual ~arp_entry_cb() = default;
    virtual void on_entry_timer(arp_entry* e) = 0;
};

class arp_entry : public evl_cb {
public:
    arp_entry(uint32_t addr, arp_entry_cb* owner, evl& loop) : evl_cb(loop), addr(addr), owner(owner) {}
    ~arp_entry() override;

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;
    // Arms the timer anew with `ms`.
    void arm(uint32_t ms);

    const uint32_t addr; // host order
    uint8_t mac[6] = {};
    uint32_t st = ARP_requesting;
    arp_entry_cb* const owner;
    evl_timer tm{this};
};

class arp_cache : public arp_entry_cb {
public:
    // `ncb` sends the who-has requests, `cb` hears their results; `cfg`
    // holds the Arp.* settings. The three outlive the cache.
    arp_cache(net_cb* ncb, arp_cache_cb* cb, const shared_config& cfg, evl& loop);
    ~arp_cache() override;
    arp_cache(const arp_cache&) = delete;
    arp_cache& operator=(const arp_cache&) = delete;

    // The hardware address of `addr` (host order) into `mac` when it is
    // known: true. Otherwise false; with `pending` given, a who-has request
    // is sent from `sender_ip`/`sender_mac` unless one is under way or the
    // address failed lately, and *pending says whether a resolved or failed
    // callback for `addr` will follow. Without `pending` nothing is sent.
    bool lookup(uint32_t addr, uint8_t mac[6], uint32_t sender_ip, const uint8_t sender_mac[6], bool* pending);
    // An ARP packet read from the LAN: a reply resolves a request under
    // way; nothing else changes the cache.
    void on_arp(const arp_packet& a);
    // The domain saw `addr` at `mac`: the entry is resolved whatever it was.
    // A request under way for it ends as resolved, with its callback.
    void learn(uint32_t addr, const uint8_t mac[6]);

    // The entry of `addr`, or null; for the domain's checks and the tests.
    const arp_entry* find(uint32_t addr) const;
    size_t size() const { return entries_.size(); }

    // Set while the gateway domain probes its own LAN address: a request
    // that times out then leaves no failed entry behind.
    bool probing = false;

    void on_entry_timer(arp_entry* e) override;

private:
    void send_who_has(uint32_t addr, uint32_t sender_ip, const uint8_t sender_mac[6]);

    net_cb* const ncb_;
    arp_cache_cb* const cb_;
    const shared_config& cfg_;
    evl& loop_;
    std::map<uint32_t, std::unique_ptr<arp_entry>> entries_;
};
