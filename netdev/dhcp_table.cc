/*
 * Holds two independent records per adapter GUID in one map entry: the settings to hand out and
 * the address last applied. Either can be written first, since a setter creates the entry and
 * raises only its own flag, and a getter returns false until that flag is up. One mutex covers
 * each access, and values are copied out under it, so no reference into the map leaves the lock.
 */
#include "netdev/dhcp_table.h"

#include <map>
#include <mutex>
#include <strings.h>

namespace {

struct entry {
    netdev_dhcp settings;
    bool has_settings = false;
    uint32_t applied = 0;
    uint8_t applied_len = 0;
    bool has_applied = false;
};

// GUID text is compared without regard to case, so {AB} and {ab} reach the same entry.
struct no_case {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

std::mutex table_lock;
std::map<std::string, entry, no_case>& table()
{
    static std::map<std::string, entry, no_case> t;
    return t;
}

} // namespace

void netdev_dhcp_set(const std::string& guid, const netdev_dhcp& settings)
{
    std::lock_guard<std::mutex> g(table_lock);
    auto& e = table()[guid];
    e.settings = settings;
    e.has_settings = true;
}

bool netdev_dhcp_get(const std::string& guid, netdev_dhcp& out)
{
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table().find(guid);
    if (it == table().end() || !it->second.has_settings)
        return false;
    out = it->second.settings;
    return true;
}

void netdev_dhcp_forget(const std::string& guid)
{
    std::lock_guard<std::mutex> g(table_lock);
    // Drops both records at once, so the applied address is forgotten too.
    table().erase(guid);
}

bool netdev_dhcp_applied(const std::string& guid, uint32_t& address, uint8_t& prefix_len)
{
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table().find(guid);
    if (it == table().end() || !it->second.has_applied)
        return false;
    address = it->second.applied;
    prefix_len = it->second.applied_len;
    return true;
}

void netdev_dhcp_set_applied(const std::string& guid, uint32_t address, uint8_t prefix_len)
{
    std::lock_guard<std::mutex> g(table_lock);
    auto& e = table()[guid];
    e.applied = address;
    e.applied_len = prefix_len;
    e.has_applied = true;
}

void netdev_dhcp_clear_applied(const std::string& guid)
{
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table().find(guid);
    if (it != table().end())
        it->second.has_applied = false;
}
