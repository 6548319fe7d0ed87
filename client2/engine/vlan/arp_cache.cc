// The ARP cache of a gateway domain's bridged LAN.
//
// Callbacks may end in the user deleting its frames or probing again, which
// looks the cache up and can add entries: every callback is the last thing a
// path does, after the entry's own changes are complete.

#include "client2/engine/vlan/arp_cache.h"

#include "client2/shared/shared_config.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/arp_frame.h"
#include "netlib2/mac.h"

#include <cstring>

namespace {

// A who-has request is padded to the least Ethernet frame.
constexpr size_t who_has_len = 60;

} // namespace

arp_entry::~arp_entry() { loop().timer_cancel(tm); }

void arp_entry::on_timer(evl_timer& t)
{
    if (!ASSERT(&t == &tm))
        return;
    owner->on_entry_timer(this);
}

void arp_entry::arm(uint32_t ms)
{
    loop().timer_cancel(tm);
    tm.interval = ms;
    loop().timer_set(tm);
}

arp_cache::arp_cache(net_cb* ncb, arp_cache_cb* cb, const shared_config& cfg, evl& loop)
    : ncb_(ncb), cb_(cb), cfg_(cfg), loop_(loop)
{
    ASSERT(ncb_ && cb_);
}

arp_cache::~arp_cache() = default;

const arp_entry* arp_cache::find(uint32_t addr) const
{
    auto it = entries_.find(addr);
    return it == entries_.end() ? nullptr : it->second.get();
}

void arp_cache::send_who_has(uint32_t addr, uint32_t sender_ip, const uint8_t sender_mac[6])
{
    static constexpr uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    arp_packet a;
    a.op = ARP_request;
    std::memcpy(a.sha, sender_mac, 6);
    a.spa = sender_ip;
    a.tpa = addr;
    uint8_t frame[who_has_len] = {};
    arp_build_frame(all, sender_mac, &a, frame);
    if (cfg_.arp_log)
        log_printf("arp: -> who-has %s tell %s at %s\n", ip4_to_text(addr).c_str(), ip4_to_text(sender_ip).c_str(),
                   mac_to_text(sender_mac).c_str());
    if (ncb_)
        ncb_->net_send_frame(frame, who_has_len);
}

bool arp_cache::lookup(uint32_t addr, uint8_t mac[6], uint32_t sender_ip, const uint8_t sender_mac[6], bool* pending)
{
    auto it = entries_.find(addr);
    arp_entry* e = it == entries_.end() ? nullptr : it->second.get();
    if (e && e->st == ARP_completed) {
        if (cfg_.arp_log)
            log_printf("arp: entry <%s, %s> found\n", ip4_to_text(addr).c_str(), mac_to_text(e->mac).c_str());
        if (cfg_.arp_slide_age)
            e->arm(cfg_.arp_completed);
        std::memcpy(mac, e->mac, 6);
        return true;
    }
    if (!pending)
        return false;
    if (e && e->st == ARP_failed && !probing) {
        if (cfg_.arp_log)
            log_printf("arp: address %s in incomplete cache\n", ip4_to_text(addr).c_str());
        *pending = false;
        return false;
    }
    if (e) {
        // A probe may meet an address that failed before it began: no
        // request can start then, and the prober hears so.
        ASSERT(e->st == ARP_requesting || probing);
        if (cfg_.arp_log)
            log_printf("arp: another request for ip4 %s is pending\n", ip4_to_text(addr).c_str());
        *pending = e->st == ARP_requesting;
        return false;
    }
    auto fresh = std::make_unique<arp_entry>(addr, this, loop_);
    fresh->arm(cfg_.arp_request);
    entries_.emplace(addr, std::move(fresh));
    *pending = true;
    send_who_has(addr, sender_ip, sender_mac);
    return false;
}

void arp_cache::on_arp(const arp_packet& a)
{
    if (a.op != ARP_reply || !arp_is_ip4_ether(a))
        return;
    auto it = entries_.find(a.spa);
    if (it == entries_.end() || it->second->st != ARP_requesting)
        return;
    arp_entry& e = *it->second;
    if (cfg_.arp_log)
        log_printf("arp: <- %s is-at %s\n", ip4_to_text(a.spa).c_str(), mac_to_text(a.sha).c_str());
    std::memcpy(e.mac, a.sha, 6);
    e.st = ARP_completed;
    e.arm(cfg_.arp_completed);
    const uint32_t addr = e.addr;
    uint8_t mac[6];
    std::memcpy(mac, e.mac, 6);
    cb_->on_arp_resolved(addr, mac);
}

void arp_cache::learn(uint32_t addr, const uint8_t mac[6])
{
    auto it = entries_.find(addr);
    bool was_requesting = false;
    if (it == entries_.end())
        it = entries_.emplace(addr, std::make_unique<arp_entry>(addr, this, loop_)).first;
    else
        was_requesting = it->second->st == ARP_requesting;
    arp_entry& e = *it->second;
    std::memcpy(e.mac, mac, 6);
    e.st = ARP_completed;
    e.arm(cfg_.arp_completed);
    // Whoever waits for this address hears it as from a reply: otherwise
    // its held frames would wait for a callback that never comes.
    if (was_requesting) {
        uint8_t copy[6];
        std::memcpy(copy, mac, 6);
        cb_->on_arp_resolved(addr, copy);
    }
}

void arp_cache::on_entry_timer(arp_entry* e)
{
    const uint32_t addr = e->addr;
    if (e->st == ARP_requesting) {
        if (probing) {
            entries_.erase(addr);
        } else {
            if (cfg_.arp_log)
                log_printf("arp: request 'who-has %s tell ...' timeout\n", ip4_to_text(addr).c_str());
            e->st = ARP_failed;
            e->arm(cfg_.arp_incomplete);
        }
        cb_->on_arp_failed(addr);
        return;
    }
    if (cfg_.arp_log)
        log_printf("arp: entry <%s, %s> expired\n", ip4_to_text(addr).c_str(), mac_to_text(e->mac).c_str());
    entries_.erase(addr);
}
