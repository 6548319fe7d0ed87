/*
 * Brings an adapter to the wanted addresses on a thread of its own. The thread body turns on the
 * wanted protocol bindings, watches and pushes IPv4 until it matches, then sets up IPv6, and last
 * turns off the bindings that are not wanted. IPv6 is tried only after IPv4 succeeded, and it uses
 * the gateway flag that the last IPv4 pass read. The loop thread can cut the work short through
 * the job's abort flag, which is tested between passes and ends a pause at once.
 */
#include "tapdev2/tap_config_job.h"

#include <chrono>
#include <cstring>
#include <linux/if_addr.h>
#include <sys/socket.h>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/dhcp_table.h"
#include "netdev/netadapterconfig.h"
#include "netdev/netdev_list.h"
#include "netdev/tap_registry.h"
#include "netlib2/ip6.h"
#include "platform/netlink.h"
#include "platform/privilege.h"
#include "tapdev2/dhcp_options.h"

namespace {

// What a DHCP renew answers when the address is taken already.
constexpr uint32_t error_dhcp_address_conflict = 4100;

std::string bytes_of(const uint8_t* a, size_t n) { return std::string(reinterpret_cast<const char*>(a), n); }

// The kept DHCP settings' DNS servers and domain go where the system's DHCP
// client would have put them; the NetBIOS options have no taker.
void apply_dhcp_dns(const tap_config_job& job)
{
    netdev_dhcp d;
    dhcp_option_values v;
    if (!netdev_dhcp_get(job.guid, d) || !tap_parse_dhcp_options(d.options, v))
        return;
    if (v.nbt_type || !v.nbt_ns.empty()) {
        std::string list;
        for (uint32_t a : v.nbt_ns)
            list += (list.empty() ? "" : ",") + ip4_to_text(a);
        log_printf("tap: netbios node type %u, name servers [%s] kept\n", v.nbt_type, list.c_str());
    }
    // An absent domain option is passed as nullopt, which keeps it apart from a domain option with
    // empty text.
    if (v.has_domain || !v.dns.empty())
        netdev_set_dns(job.ifindex, v.dns, v.has_domain ? std::optional<std::string>(v.domain) : std::nullopt);
}

// The system's DHCP client is, here, the layer's own renew: always there.
void check_dhcp_service()
{
    log_printf("tap: checking dhcp service ..\n");
    log_printf("tap: service is already started\n");
}

// The IPv4 watch passes; true when the adapter carries the wanted address.
bool watch_ipv4(tap_config_job& job, bool admin, uint8_t& ip6_gateway)
{
    int static_tries = 0, dhcp_tries = 0, conflicts = 0;
    // Each pass reads the adapter afresh, so the effect of one pass's action is judged by the
    // next.
    for (int r = 0; !job.aborted(); ++r) {
        // Passes 0 to 29 may act. On the DHCP path their pauses add up to 2 * 250 + 28 * 1000 ms,
        // or 28.5 seconds, besides the time the calls take.
        if (r == tap_config_job::max_passes) {
            log_printf("tap: config_thread, giving up ..\n");
            return false;
        }
        uint8_t dhcp = 0;
        uint32_t addr = 0, mask = 0;
        if (!GetAdapterInformation(job.ifindex, dhcp, addr, mask, ip6_gateway))
            return false;
        log_printf("tap: config_thread, have %s/%s, want %s/%s\n", ip4_to_text(addr).c_str(),
                   ip4_to_text(mask).c_str(), ip4_to_text(job.ip).c_str(), ip4_to_text(job.mask).c_str());
        // When no IPv4 address is wanted, an adapter without one matches whatever its mask says.
        if (addr == job.ip && (mask == job.mask || addr == 0)) {
            // DNS is applied only if this job itself worked on the lease; an address that was
            // right from the first pass leaves it alone.
            if (dhcp && dhcp_tries)
                apply_dhcp_dns(job);
            return true;
        }
        // Without the privilege the job can only wait for the address to appear by other means.
        if (!admin) {
            job.pause(1000);
            continue;
        }
        if (!dhcp) {
            // The static settings are pushed once. If the next pass still finds a different
            // address, trying again is not worth it and the job fails.
            if (static_tries++)
                return false;
            std::vector<std::string> dns, wins;
            for (uint32_t a : job.dns)
                dns.push_back(ip4_to_text(a));
            for (uint32_t a : job.nbt_ns)
                wins.push_back(ip4_to_text(a));
            // No IPv4 address wanted: empty lists take the link's away.
            std::vector<std::string> a, m;
            if (job.ip) {
                a.push_back(ip4_to_text(job.ip));
                m.push_back(ip4_to_text(job.mask));
            }
            nac_enable_static(job.ifindex, a, m);
            nac_set_dns_servers(job.ifindex, dns);
            nac_set_wins_servers(job.ifindex, wins);
            continue;
        }
        if (dhcp_tries++ == 0)
            check_dhcp_service();
        // Even passes release and odd passes renew: 0 releases, 1 renews, 2 releases again. With
        // no address wanted, the odd passes just wait.
        if (r % 2 == 0) {
            ip_release_renew(job.ifindex, true);
        } else if (job.ip) {
            if (ip_release_renew(job.ifindex, false) == error_dhcp_address_conflict) {
                // The first conflict may come from a stale neighbour entry, so the table is
                // flushed and the passes go on; a second conflict ends the job.
                if (conflicts++)
                    return false;
                flush_arp_table(job.ifindex);
            }
        }
        log_printf("tap: config_thread sleeping ..\n");
        job.pause(r < 2 ? 250 : 1000);
    }
    return false;
}

// An entry that exists already, or is gone already, is as good as changed, so those two errors
// stay out of the log. Other failures are logged and the caller carries on.
void log_change(const char* what, int err)
{
    if (err && !netlink_error_exists(err) && !netlink_error_gone(err))
        log_printf("tap: %s failed: %s\n", what, netlink_error_text(err));
}

// The IPv6 address, its prefix route and the default route; what netsh did
// on the design's platform, with typed rtnetlink calls (the command texts
// are only logged).
bool configure_ipv6(const tap_config_job& job, uint8_t ip6_gateway)
{
    std::vector<std::string> addrs, prefixes;
    if (!GetAdapterIP6Adresses(job.guid, addrs, prefixes))
        return false;
    const std::string name = std::to_string(job.ifindex);
    const bool want = !tap_ip6_is_zero(job.ip6);
    ip6_prefix wanted;
    ip6_apply_prefix(job.ip6.data(), job.ip6_prefix, &wanted);
    const uint32_t metric = netdev_interface_metric(job.guid);

    // Removes global prefixes that are not wanted. Two kinds stay: the wanted prefix, which also
    // saves adding it below, and the wanted address as a /128.
    bool prefix_present = false;
    for (auto& p : prefixes) {
        auto* a = reinterpret_cast<const uint8_t*>(p.data());
        if (p.size() != 17 || !tap_ip6_is_global(a))
            continue;
        uint8_t len = a[16];
        if (want && len == job.ip6_prefix && std::memcmp(a, wanted.addr, 16) == 0) {
            prefix_present = true;
            continue;
        }
        if (want && len == 128 && std::memcmp(a, job.ip6.data(), 16) == 0)
            continue;
        ip6_prefix pre;
        std::memcpy(pre.addr, a, 16);
        pre.len = len;
        log_printf("tap: netsh interface ipv6 delete route interface=\"%s\" prefix=%s\n", name.c_str(),
                   ip6_prefix_to_text(pre).c_str());
        netlink_route rt;
        rt.family = AF_INET6;
        rt.dst = bytes_of(a, 16);
        rt.dst_len = len;
        rt.index = int(job.ifindex);
        std::vector<netlink_route> all;
        // Deletion works on the entries the kernel lists, not on rt, so that routes to the same
        // prefix that differ in other fields, such as the metric, all go.
        if (netlink_routes(AF_INET6, all) == 0)
            for (auto& x : all)
                if (x.index == rt.index && x.dst == rt.dst && x.dst_len == len)
                    log_change("delete route", netlink_route_del(x));
    }
    // Compares the interface index as well, so default routes over other links stay.
    auto delete_default = [&] {
        log_printf("tap: netsh interface ipv6 delete route ::/0 \"%s\"\n", name.c_str());
        std::vector<netlink_route> all;
        if (netlink_routes(AF_INET6, all) == 0)
            for (auto& x : all)
                if (x.index == int(job.ifindex) && x.dst_len == 0)
                    log_change("delete default route", netlink_route_del(x));
    };
    if (ip6_gateway)
        delete_default();

    bool addr_present = false;
    std::vector<netlink_addr> have;
    // addrs holds bare addresses, but a deletion takes the kernel's full entry, so each unwanted
    // address is looked up in this list.
    netlink_addrs(AF_INET6, have);
    for (auto& a : addrs) {
        auto* b = reinterpret_cast<const uint8_t*>(a.data());
        if (a.size() != 16 || !tap_ip6_is_global(b))
            continue;
        if (want && std::memcmp(b, job.ip6.data(), 16) == 0) {
            addr_present = true;
            continue;
        }
        log_printf("tap: netsh interface ipv6 delete address interface=\"%s\" address=%s\n", name.c_str(),
                   ip6_to_text(b).c_str());
        for (auto& h : have)
            if (h.index == int(job.ifindex) && h.local == a)
                log_change("delete address", netlink_addr_del(h));
    }
    // With no IPv6 address wanted, the removals above were the whole job.
    if (!want)
        return true;

    const std::string wanted_text = ip6_to_text(job.ip6.data());
    if (!addr_present) {
        log_printf("tap: netsh interface ipv6 add address interface=\"%s\" address=%s type=unicast "
                   "store=persistent\n",
                   name.c_str(), wanted_text.c_str());
        // NODAD skips duplicate address detection, so the address does not start out tentative and
        // is usable at once.
        netlink_addr n;
        n.index = int(job.ifindex);
        n.family = AF_INET6;
        n.local = bytes_of(job.ip6.data(), 16);
        n.prefix_len = job.ip6_prefix;
        // The prefix route is added on its own below, with the metric.
        n.flags = IFA_F_NOPREFIXROUTE | IFA_F_NODAD;
        if (int err = netlink_addr_add(n)) {
            log_printf("tap: add address %s failed: %s\n", wanted_text.c_str(), netlink_error_text(err));
            return false;
        }
    }
    // The default route is removed here too, because the removal above is skipped when the gateway
    // flag was 0.
    if (!prefix_present) {
        delete_default();
        log_printf("tap: netsh interface ipv6 add route interface=\"%s\" prefix=%s/%u store=persistent\n",
                   name.c_str(), ip6_to_text(wanted.addr).c_str(), job.ip6_prefix);
        netlink_route rt;
        rt.family = AF_INET6;
        rt.dst = bytes_of(wanted.addr, 16);
        rt.dst_len = job.ip6_prefix;
        rt.index = int(job.ifindex);
        rt.priority = metric;
        int err = netlink_route_add(rt);
        // A route that is already there counts as success; any other error ends the job as failed.
        if (err && !netlink_error_exists(err)) {
            log_printf("tap: add prefix route failed: %s\n", netlink_error_text(err));
            return false;
        }
    }
    // The gateway: the virtual networks' prefix, then the first octet of the
    // IPv4 address and 0.0.1, or 0.0.254 when that is the adapter's own
    // address, which the kernel refuses as a gateway (the domain answers
    // neighbour solicitations for the same one).
    uint8_t gw[16] = {};
    std::memcpy(gw, vpn_ip6_prefix, sizeof vpn_ip6_prefix);
    gw[12] = uint8_t(job.ip >> 24);
    gw[15] = (job.ip & 0xFFFFFF) == 1 ? 254 : 1;
    log_printf("tap: dev id -> ipv6: [%s]\n", name.c_str());
    log_printf("tap: netsh interface ipv6 add route ::/0 \"%s\" %s metric=%u publish=yes\n", name.c_str(),
               ip6_to_text(gw).c_str(), tapdev_gw_metric);
    netlink_route def;
    def.family = AF_INET6;
    def.gateway = bytes_of(gw, 16);
    def.index = int(job.ifindex);
    def.priority = tapdev_gw_metric;
    // With onlink the kernel takes the gateway as directly reachable and does not ask for a route
    // that covers it.
    def.onlink = true;
    int err = netlink_route_add(def);
    if (err && !netlink_error_exists(err)) {
        log_printf("tap: add default route failed: %s\n", netlink_error_text(err));
        return false;
    }
    return true;
}

} // namespace

bool tap_ip6_is_zero(const std::array<uint8_t, 16>& a)
{
    for (uint8_t b : a)
        if (b)
            return false;
    return true;
}

// The mask keeps the top two bits of the second byte, so FE80 to FEBF count as link-local, while
// FEC0 gives 0xC0 and counts as global.
bool tap_ip6_is_global(const uint8_t* a) { return a[0] != 0xFF && !(a[0] == 0xFE && (a[1] & 0xC0) == 0x80); }

// The flag is set under the mutex so that it cannot change between the test in pause() and the
// start of its wait. Otherwise the notify could be lost and the pause would run its full time.
void tap_config_job::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        abort_ = true;
    }
    cv_.notify_all();
}

// The predicate is tested before waiting, so a pause begun after abort() returns false at once.
bool tap_config_job::pause(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return abort_.load(); });
}

void config_thread(tap_config_job& job)
{
    // worker_thread has installed the crash hooks on this thread already.
    const bool admin = has_net_admin();
    log_printf("tap: config_thread started\n");
    bool result = false;
    const bool want6 = !tap_ip6_is_zero(job.ip6);
    netdev_info info;
    bool found = netdev_find(job.name, info);
    if (found && job.ip)
        rebind(info.description, "ms_tcpip", true);
    if (found && want6)
        rebind(info.description, "ms_tcpip6", true);
    // The loop passes 0 when the system did not know the adapter yet; from here on the thread uses
    // the index it finds itself.
    if (job.ifindex == 0)
        GetAdapterIndexByGuid(job.guid, job.ifindex);
    log_printf("tap: GetAdapterIndexByGuid GUID: [%s]\n", job.guid.c_str());

    uint8_t ip6_gateway = 0;
    result = watch_ipv4(job, admin, ip6_gateway);
    if (result && !job.aborted())
        result = configure_ipv6(job, ip6_gateway);

    // Unwanted protocols are unbound only after the address work, and also when that work failed
    // or was aborted.
    if (found && !job.ip)
        rebind(info.description, "ms_tcpip", false);
    if (found && !want6)
        rebind(info.description, "ms_tcpip6", false);
    log_printf("tap: config_thread done, rc %d\n", result ? 1 : 0);
    // A plain bool is enough, since complete() joins the thread before it reads the value.
    job.result = result;
}
