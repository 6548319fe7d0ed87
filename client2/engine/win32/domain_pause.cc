// Pausing the domains around an adapter installation, and the adapter
// status of a domain.

#include "client2/engine/win32/domain_pause.h"

#include "client2/engine/vlan/vlan.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/dhcp_table.h"
#include "netdev/tap_registry.h"
#include "platform/resolved.h"
#include "tapdev2/dhcp_options.h"
#include "tapdev2/tap_win32.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t core_bit_ipv6 = 0x20;

bool ip6_expected(const std::string& a, const std::array<uint8_t, 16>& want)
{
    if (a.size() != 16)
        return true;
    const auto b = reinterpret_cast<const uint8_t*>(a.data());
    if (b[0] == 0xff || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80))
        return true;
    return std::memcmp(b, want.data(), 16) == 0;
}

// The status is asked on the loop: each call to resolved may take this long.
constexpr uint32_t resolved_read_ms = 500;

// Whether resolved holds for the adapter's link the DNS servers and search
// domain of the adapter's kept DHCP settings, and nothing else: they reach
// resolved as the system's DHCP client would hand them over, so anything
// else there was put by someone else or never arrived. Settings that carry
// neither leave the link without any. Nothing to compare when resolved does
// not run: then the settings went to the adapter's record, as the write does.
bool dns_in_force(const std::string& guid, uint32_t index)
{
    netdev_dhcp kept;
    dhcp_option_values want;
    if (!netdev_dhcp_get(guid, kept) || !kept.enabled || !tap_parse_dhcp_options(kept.options, want))
        return true;
    resolved_link_dns held;
    if (int err = resolved_get_link_dns(int(index), held, resolved_read_ms)) {
        // A resolved that cannot be read says nothing about the settings.
        if (err != ESRCH)
            log_printf("vpn: dns of 0x%x cannot be read from resolved: %s\n", index, strerror(err));
        return true;
    }
    std::vector<std::string> domains;
    if (want.has_domain && !want.domain.empty())
        domains.push_back(want.domain);
    if (held.servers == want.dns && held.other_servers == 0 && held.domains == domains)
        return true;
    std::string list;
    for (uint32_t a : held.servers)
        list += (list.empty() ? "" : ",") + ip4_to_text(a);
    log_printf("vpn: dns of 0x%x differs in resolved: [%s] and %zu other, %zu domains\n", index, list.c_str(),
               held.other_servers, held.domains.size());
    return false;
}

} // namespace

// The fixed version record is always Windows 6 or later: the pause always
// acts.
void win32_pause_domains(vlan& v, bool pause) { v.pause_domains(pause); }

bool win32_tap_config_status(const vpn_domain& d, uint32_t& mask, uint32_t core_bits)
{
    mask = TAPS_not_up;
    if (d.state != VPN_up)
        return false;
    const auto* tap = dynamic_cast<const tap_win32*>(&d.tap());
    if (!tap)
        return false;
    bool check_dhcp = !(d.roaming && d.gateway);
    uint32_t index = 0;
    uint8_t dhcp = 0, ip6_gateway = 1;
    uint32_t addr = 0, netmask = 0;
    bool have_index = GetAdapterIndexByGuid(tap->guid(), index);
    if (have_index) {
        if (!GetAdapterInformation(index, dhcp, addr, netmask, ip6_gateway))
            return false;
    } else if (!get_tap_dhcp_enabled(tap->guid(), dhcp)) {
        check_dhcp = false;
    }
    std::vector<std::string> addrs, prefixes;
    if (!GetAdapterIP6Adresses(tap->guid(), addrs, prefixes))
        return false;
    bool ip6_ok = true;
    for (const std::string& a : addrs)
        ip6_ok = ip6_ok && ip6_expected(a, d.addr6);

    mask = 0;
    const uint32_t want = d.roaming ? d.nat_map_addr(d.addr) : d.addr;
    // The domains' adapters take their addresses from the adapter's own
    // DHCP answers.
    const uint8_t want_dhcp = 1;
    if (!tap->is_open())
        mask |= TAPS_closed;
    if (check_dhcp && (dhcp != 0) != (want_dhcp != 0))
        mask |= TAPS_dhcp;
    else if (check_dhcp && have_index && !dns_in_force(tap->guid(), index))
        mask |= TAPS_dhcp;
    if (addr != want)
        mask |= TAPS_addr;
    if (netmask != d.mask)
        mask |= TAPS_mask;
    if (!d.roaming && (core_bits & core_bit_ipv6)) {
        if (!ip6_ok)
            mask |= TAPS_ip6;
        else if (!ip6_gateway)
            mask |= TAPS_ip6_gateway;
    }
    return mask == 0;
}
