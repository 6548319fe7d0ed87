/*
 * Looks for the proxy script's location in DHCP and turns to DNS only when that gives no usable
 * one. Both steps share one absolute deadline, so time spent on DHCP is lost to DNS. Each step
 * sets the caller's url only on success. The DNS step only resolves names; it does not fetch the
 * script.
 */
#include "client2/shared/wpad_detect.h"

#include "client2/shared/proxy_autoconf.h"
#include "client2/shared/proxy_system.h"
#include "common/log.h"
#include "platform/dhcp_wpad.h"
#include "platform/name_lookup.h"

#include <cctype>
#include <libpsl.h>

namespace {

std::string lease_folder = "/run/systemd/netif/leases";

// A DHCP server's text, checked before anything is fetched from it.
bool usable(const std::string& url)
{
    if (url.size() > 1024)
        return false;
    // Blanks and control characters are refused. Where char is signed, bytes from 0x80 up compare
    // as negative and are refused too.
    for (char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    pac_scheme scheme = pac_location_scheme(url);
    return scheme == PAC_SCHEME_http || scheme == PAC_SCHEME_https;
}

bool from_dhcp(std::string& url, std::chrono::steady_clock::time_point deadline)
{
    std::string found;
    const char* source = nullptr;
    // The lease files are read only when NetworkManager gives nothing; an unusable answer from it
    // leads on to DNS, not to them.
    if (dhcp_wpad_from_network_manager(found, deadline))
        source = "NetworkManager";
    else if (dhcp_wpad_from_leases(lease_folder, found))
        source = "networkd lease";
    if (!source)
        return false;
    if (!usable(found)) {
        log_printf("pxy: wpad: DHCP (%s) names no web location, ignored\n", source);
        return false;
    }
    // Only the log line goes without credentials; the caller gets the location whole.
    log_printf("pxy: wpad: DHCP (%s) gives %s\n", source, url_without_credentials(found).c_str());
    url = found;
    return true;
}

bool from_dns(std::string& url, std::chrono::steady_clock::time_point deadline)
{
    std::string domain;
    if (!os_search_domain(domain)) {
        log_printf("pxy: wpad: no search domain\n");
        return false;
    }
    std::vector<std::string> names = wpad_dns_names(domain);
    if (names.empty())
        log_printf("pxy: wpad: search domain %s is a public suffix, not asked\n", domain.c_str());
    for (const std::string& name : names) {
        std::vector<uint32_t> addrs;
        // The trailing dot keeps the resolver from appending the search
        // domains to a name that does not exist.
        if (os_lookup_ip4_until(name + ".", true, deadline, addrs) == 0 && !addrs.empty()) {
            log_printf("pxy: wpad: DNS gives %s\n", name.c_str());
            url = "http://" + name + "/wpad.dat";
            return true;
        }
        // Tested after the lookup, so a name that did resolve is still taken at the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            log_printf("pxy: wpad: out of time asking for %s\n", name.c_str());
            return false;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> wpad_dns_names(const std::string& domain)
{
    std::string d;
    // libpsl compares names in lower case.
    for (char c : domain)
        d.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    while (!d.empty() && d.back() == '.')
        d.pop_back();
    std::vector<std::string> names;
    if (d.empty() || d.front() == '.' || d.find("..") != std::string::npos || d.size() > 253)
        return names;
    // The newest list of the library's and the system's; the library's own
    // when the system's file is missing.
    psl_ctx_t* latest = psl_latest(nullptr);
    const psl_ctx_t* psl = latest ? latest : psl_builtin();
    const char* registrable = psl ? psl_registrable_domain(psl, d.c_str()) : nullptr;
    if (registrable) {
        std::string floor = registrable;
        // For a.example.co.uk the floor is example.co.uk, which gives wpad.a.example.co.uk, then
        // wpad.example.co.uk. The floor is a suffix of d that starts at a label, so comparing
        // lengths is enough to stop there.
        for (std::string at = d;;) {
            names.push_back("wpad." + at);
            if (at.size() <= floor.size())
                break;
            at = at.substr(at.find('.') + 1);
        }
    }
    // Frees only the loaded list: the built-in one is static, and latest is then null, which
    // psl_free ignores.
    psl_free(latest);
    return names;
}

bool wpad_detect(std::string& url, std::chrono::steady_clock::time_point deadline)
{
    return from_dhcp(url, deadline) || from_dns(url, deadline);
}

void wpad_set_lease_folder(const std::string& folder)
{
    // A plain string without a lock, which from_dhcp reads on the discovery's thread.
    lease_folder = folder;
}
