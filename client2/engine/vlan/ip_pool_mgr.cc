/*
 * Leases addresses from one configured range and remembers who holds which. Two records have to
 * agree: clients_ maps a client to its address, and taken_ holds that address together with the
 * gateway and the DNS servers. renew adds to both, release removes from both, and reconfigure
 * rebuilds taken_ and drops the clients that no longer fit. The range comes only from reconfigure,
 * which has to run before the first renew.
 */
#include "client2/engine/vlan/ip_pool_mgr.h"

#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/mac.h"

ip_pool_mgr::ip_pool_mgr(ip_pool_cb* cb) : cb_(cb) { ASSERT(cb_); }

ip_info ip_pool_mgr::info_for(uint32_t addr) const
{
    ip_info info;
    info.addr = addr;
    info.mask = cfg_.netmask;
    info.router = cfg_.gateway;
    info.domain = cfg_.domain;
    info.dns = cfg_.dns;
    return info;
}

void ip_pool_mgr::renew(const std::string& client_id, uint32_t requested, const mac_addr& hw,
                        const std::string& host)
{
    log_printf("vpn: ip pool, renew ip %s, host: %s at %s - [%s]\n", ip4_to_text(requested).c_str(), ip_pool_log_text(host).c_str(),
               mac_to_text(hw.data()).c_str(), client_id.c_str());
    uint32_t addr = 0;
    auto held = clients_.find(client_id);
    if (held != clients_.end()) {
        addr = held->second.addr;
    } else {
        bool found = false;
        // The insert tests and claims in one step. With a range of .10 to .20 and the gateway at
        // .10, a request for .10 fails here, and the scan below then gives .11 if it is free.
        if (requested >= cfg_.start && requested <= cfg_.end && taken_.insert(requested).second) {
            addr = requested;
            found = true;
        }
        // A 64-bit counter, so that a range ending at 255.255.255.255 ends
        // the scan instead of wrapping to 0.
        for (uint64_t a = cfg_.start; !found && a <= cfg_.end; a++) {
            if (taken_.insert(static_cast<uint32_t>(a)).second) {
                addr = static_cast<uint32_t>(a);
                found = true;
            }
        }
        if (!found) {
            if (cb_)
                cb_->on_ip_error(client_id);
            return;
        }
        clients_[client_id] = client{hw, host, addr};
    }
    if (cb_)
        cb_->on_ip_ready(client_id, info_for(addr));
}

void ip_pool_mgr::release(const std::string& client_id)
{
    auto it = clients_.find(client_id);
    if (it == clients_.end()) {
        log_printf("vpn: ip pool, release [%s] ??\n", client_id.c_str());
        return;
    }
    // The address is read through the iterator, so it is freed before the client's entry goes.
    taken_.erase(it->second.addr);
    clients_.erase(it);
    log_printf("vpn: ip pool, client released - [%s]\n", client_id.c_str());
}

void ip_pool_mgr::reconfigure(const ip_pool_cfg& c, std::set<std::string>& changed)
{
    // Compared before cfg_ is overwritten. A new range alone does not count, since ip_info carries
    // no range.
    const bool info_changed =
        c.netmask != cfg_.netmask || c.gateway != cfg_.gateway || c.domain != cfg_.domain || c.dns != cfg_.dns;
    cfg_ = c;
    if (cfg_.end < cfg_.start)
        std::swap(cfg_.start, cfg_.end);
    taken_.clear();
    taken_.insert(cfg_.gateway);
    taken_.insert(cfg_.dns.begin(), cfg_.dns.end());
    for (auto it = clients_.begin(); it != clients_.end();) {
        const uint32_t a = it->second.addr;
        // The insert also puts a kept address back into the emptied taken_. When .10 to .20
        // becomes .15 to .30, a client at .12 is dropped and one at .18 stays.
        if (a >= cfg_.start && a <= cfg_.end && taken_.insert(a).second) {
            if (info_changed)
                changed.insert(it->first);
            ++it;
            continue;
        }
        changed.insert(it->first);
        it = clients_.erase(it);
    }
}

const ip_pool_mgr::client* ip_pool_mgr::find_client(const std::string& client_id) const
{
    auto it = clients_.find(client_id);
    return it == clients_.end() ? nullptr : &it->second;
}

std::vector<std::string> ip_pool_mgr::client_ids() const
{
    std::vector<std::string> ids;
    ids.reserve(clients_.size());
    for (const auto& [id, c] : clients_)
        ids.push_back(id);
    return ids;
}
