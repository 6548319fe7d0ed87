/*
 * Moves gateway settings between a domain record and the dialog's texts, and finds the first field
 * to blame when they don't fit. The pool texts are parsed and checked into a values struct, and
 * only a full pass is stored in the record. Subnet rows are checked against the rest of the list
 * before being put into it. The last check takes the bits that vpn_domain_cfg_check returns and
 * maps them to a page, a control and, for subnets, a row.
 */
#include "client2/ui/requests/gateway_settings.h"

#include "common/text_forms.h"

#include <algorithm>
#include <cstddef>

namespace {

std::string addr_field(uint32_t a) { return a ? ip4_to_text(a) : std::string(); }

dlg_error at(uint32_t control, uint32_t text) { return {control, text}; }

// The index of the first DNS server that the engine's check flags: the
// first whose addition to the servers before it makes the check fail.
size_t flagged_dns(const vpn_domain_cfg& r)
{
    constexpr uint32_t dns_bits = VDC_dns_zero | VDC_dns_net | VDC_dns_dup;
    // The copy keeps the record's other fields, so only the length of the DNS list changes between
    // the calls.
    vpn_domain_cfg partial = r;
    for (size_t i = 0; i < r.dns_servers.size(); i++) {
        partial.dns_servers.assign(r.dns_servers.begin(), r.dns_servers.begin() + std::ptrdiff_t(i + 1));
        if (vpn_domain_cfg_check(partial) & dns_bits)
            return i;
    }
    return 0;
}

} // namespace

bool gw_mask_valid(uint32_t mask) { return (~mask & (~mask + 1)) == 0; }

gw_pool_fields gw_pool_fields_of(const vpn_domain_cfg& r)
{
    gw_pool_fields f;
    f.dhcp = r.lan_dhcp;
    f.start = addr_field(r.start_ip);
    f.end = addr_field(r.end_ip);
    f.mask = addr_field(r.netmask);
    f.gateway = addr_field(r.def_gateway);
    f.suffix = r.dns_suffix;
    if (!r.dns_servers.empty())
        f.dns1 = ip4_to_text(r.dns_servers[0]);
    if (r.dns_servers.size() >= 2)
        f.dns2 = ip4_to_text(r.dns_servers[1]);
    return f;
}

dlg_check gw_pool_check(const gw_pool_fields& f, gw_pool_values* out)
{
    // With DHCP the other texts are not even parsed, and `out` is left untouched.
    if (f.dhcp)
        return std::nullopt;
    gw_pool_values v;
    if (!ip4_from_text(f.start, v.start))
        return at(IDC_POOL_START, IDS_INVALID_ADDR);
    if (!ip4_from_text(f.end, v.end))
        return at(IDC_POOL_END, IDS_INVALID_ADDR);
    if (!ip4_from_text(f.mask, v.mask) || !gw_mask_valid(v.mask))
        return at(IDC_MASK, IDS_INVALID_MASK);
    // The start address defines the subnet that the end, the gateway and the DNS servers are then
    // compared with, so the mask has to be checked before this.
    const uint32_t net = v.start & v.mask;
    if ((v.end & v.mask) != net)
        return at(IDC_POOL_END, IDS_DIFF_SUBNET);
    // Equal addresses pass, which makes a pool of one address.
    if (v.start > v.end)
        return at(IDC_POOL_END, IDS_RANGE_ORDER);
    if (!ip4_from_text(f.gateway, v.gateway))
        return at(IDC_GATEWAY, IDS_INVALID_ADDR);
    if ((v.gateway & v.mask) != net)
        return at(IDC_GATEWAY, IDS_OUT_OF_SUBNET);
    v.suffix = f.suffix;
    if (f.dns1.empty()) {
        // An alternate server alone is refused, and the balloon points at the empty preferred
        // field.
        if (!f.dns2.empty())
            return at(IDC_DNS1, IDS_DNS1_INSTEAD);
    } else {
        uint32_t d1 = 0;
        if (!ip4_from_text(f.dns1, d1))
            return at(IDC_DNS1, IDS_INVALID_ADDR);
        if ((d1 & v.mask) != net)
            return at(IDC_DNS1, IDS_OUT_OF_SUBNET);
        v.dns.push_back(d1);
        if (!f.dns2.empty()) {
            uint32_t d2 = 0;
            if (!ip4_from_text(f.dns2, d2))
                return at(IDC_DNS2, IDS_INVALID_ADDR);
            if ((d2 & v.mask) != net)
                return at(IDC_DNS2, IDS_OUT_OF_SUBNET);
            if (d2 == d1)
                return at(IDC_DNS2, IDS_SAME_ADDR);
            v.dns.push_back(d2);
        }
    }
    if (out)
        *out = std::move(v);
    return std::nullopt;
}

bool gw_pool_store(const gw_pool_fields& f, vpn_domain_cfg& r)
{
    gw_pool_values v;
    // The check returns an error when it fails, so a value here means the fields are bad.
    if (gw_pool_check(f, &v))
        return false;
    r.lan_dhcp = f.dhcp;
    // With DHCP on, `v` holds only defaults, so the record keeps its earlier pool values instead
    // of being overwritten with zeros.
    if (!f.dhcp) {
        r.start_ip = v.start;
        r.end_ip = v.end;
        r.netmask = v.mask;
        r.def_gateway = v.gateway;
        r.dns_suffix = v.suffix;
        r.dns_servers = v.dns;
    }
    return true;
}

dlg_check gw_subnet_check(const std::vector<gw_subnet>& list, int index, const std::string& addr,
                          const std::string& mask, gw_subnet* out)
{
    uint32_t a = 0, m = 0;
    if (!ip4_from_text(addr, a))
        return at(IDC_NET_ADDR, IDS_INVALID_NET_ADDR);
    if (!ip4_from_text(mask, m) || !gw_mask_valid(m))
        return at(IDC_MASK, IDS_INVALID_MASK);
    if ((a & m) != a)
        return at(IDC_NET_ADDR, IDS_INVALID_NET_ADDR);
    for (size_t i = 0; i < list.size(); i++) {
        // The row being edited would overlap itself. An index of -1 matches no row, so a new pair
        // is compared with the whole list.
        if (int(i) == index)
            continue;
        // The shorter of the two masks is the numerically smaller one.
        const uint32_t shorter = std::min(m, list[i].second);
        if ((a & shorter) == (list[i].first & shorter))
            return at(IDC_NET_ADDR, IDS_SUBNET_OVERLAP);
    }
    if (out)
        *out = {a, m};
    return std::nullopt;
}

int gw_subnet_store(std::vector<gw_subnet>& list, int index, const gw_subnet& s)
{
    // Nothing is validated here, so the pair must have passed gw_subnet_check against this same
    // list and index.
    if (index < 0 || size_t(index) >= list.size()) {
        index = int(list.size());
        list.emplace_back();
    }
    list[size_t(index)] = s;
    return index;
}

std::optional<gw_record_error> gw_record_check(const vpn_domain_cfg& r)
{
    const uint32_t err = vpn_domain_cfg_check(r);
    if (!err)
        return std::nullopt;
    // Several bits may be set at once; the order of these tests decides which field is shown.
    if (err & VDC_start)
        return gw_record_error{0, IDC_POOL_START, IDS_INVALID_ADDR};
    if (err & (VDC_end | VDC_range))
        return gw_record_error{0, IDC_POOL_END, IDS_INVALID_ADDR};
    if (err & VDC_netmask)
        return gw_record_error{0, IDC_MASK, IDS_INVALID_MASK};
    if (err & (VDC_gateway | VDC_gateway_net))
        return gw_record_error{0, IDC_GATEWAY, IDS_INVALID_ADDR};
    if (err & VDC_dns_suffix)
        return gw_record_error{0, IDC_DNS_SUFFIX, IDS_INVALID_ADDR};
    // Index 0 is the preferred field. Any later one goes to the alternate field, even a third
    // server, which has no field of its own.
    if (err & (VDC_dns_zero | VDC_dns_net | VDC_dns_dup))
        return gw_record_error{0, flagged_dns(r) ? uint32_t(IDC_DNS2) : uint32_t(IDC_DNS1), IDS_INVALID_ADDR};
    // A remote subnet: the first row whose addition makes the list fail.
    vpn_domain_cfg partial;
    // Rows join a default record one by one, so the real pool values play no part and the row just
    // added is the one blamed.
    for (size_t i = 0; i < r.subnets.size(); i++) {
        partial.subnets.push_back(r.subnets[i]);
        if (vpn_domain_cfg_check(partial))
            return gw_record_error{1, IDC_SUBNETS, IDS_INVALID_NET_ADDR, int(i)};
    }
    // When no partial list fails, row 0 is named so that the record is still refused.
    return gw_record_error{1, IDC_SUBNETS, IDS_INVALID_NET_ADDR, 0};
}
