#include "client2/shared/proxy_autoconf.h"

#include "client2/shared/proxy_system.h"
#include "client2/shared/wpad_detect.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/file.h"
#include "platform/name_lookup.h"
#include "platform/temp_file.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace {

void log_block(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_block(const char* format, ...)
{
    char msg[1400];
    va_list args;
    va_start(args, format);
    vsnprintf(msg, sizeof msg, format, args);
    va_end(args);
    log_printf("pxy: <log>\n");
    log_printf("%s\n", msg);
    log_printf("pxy: </log>\n");
}

// The first IPv4 address of a name in dotted form; a dotted name is taken as
// it is.
bool first_ip4(const std::string& host, std::string& dotted)
{
    uint32_t a;
    if (ip4_from_text(host, a)) {
        dotted = host;
        return true;
    }
    std::vector<uint32_t> addrs;
    if (os_lookup_ip4(host, true, addrs) != 0 || addrs.empty())
        return false;
    dotted = ip4_to_text(addrs[0]);
    return true;
}

} // namespace

bool pac_system_host::on_pac_is_resolvable(const std::string& host)
{
    std::string dotted;
    return !host.empty() && first_ip4(host, dotted) && dotted.size() <= 254;
}

int pac_system_host::on_pac_resolve(const std::string& host, std::string& addr)
{
    if (host.empty() || !first_ip4(host, addr))
        return PAC_ERR_name_not_resolved;
    return 0;
}

int pac_system_host::on_pac_my_ip(std::string& addr)
{
    std::string name;
    if (!os_host_name(name) || name.size() > 254)
        return PAC_ERR_no_host_name;
    if (!first_ip4(name, addr))
        return PAC_ERR_name_not_resolved;
    return 0;
}

bool pac_system_host::on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask)
{
    uint32_t a, d, m;
    if (!ip4_from_text(addr, a) || !ip4_from_text(dest, d) || !ip4_from_text(mask, m))
        return false;
    return (a & m) == d;
}

bool pac_list_pick(const std::string& list, std::string& proxy)
{
    bool ok = false;
    size_t pos = 0;
    while (pos < list.size()) {
        if (strncasecmp(list.c_str() + pos, "DIRECT", 6) == 0) {
            ok = true;
        } else if (strncasecmp(list.c_str() + pos, "PROXY ", 6) == 0) {
            size_t start = pos + 6;
            size_t end = start;
            while (end < list.size() && list[end] != ';' && !isspace(static_cast<unsigned char>(list[end])))
                ++end;
            proxy = list.substr(start, std::min<size_t>(end - start, 1023));
            return true;
        }
        size_t semi = list.find(';', pos);
        if (semi == std::string::npos)
            break;
        pos = semi + 1;
        while (pos < list.size() && isspace(static_cast<unsigned char>(list[pos])))
            ++pos;
    }
    if (ok)
        proxy.clear();
    return ok;
}

bool proxy_autoconf_run(const std::string& url, const std::string& given_url, std::string& proxy)
{
    size_t slashes = url.find("//");
    if (slashes == std::string::npos) {
        log_block("No slash in URL.");
        return false;
    }
    // The script is asked about the bare host name, as browsers pass it.
    size_t start = slashes + 2;
    size_t end = url.find('/', start);
    std::string host = url.substr(start, std::min<size_t>((end == std::string::npos ? url.size() : end) - start, 255));

    // A detected location is the network's word: what it serves is held to
    // the same limits as a script the user named, and a failure anywhere
    // leaves the connection direct.
    std::string script_url = given_url;
    if (script_url.empty() && !wpad_detect(script_url)) {
        log_block("Could not detect proxy config script location: %u", static_cast<unsigned>(PAC_ERR_detection_failed));
        return false;
    }
    log_block("Proxy config script location: %s", url_without_credentials(script_url).c_str());
    std::string path;
    if (!os_temp_file("trl", path)) {
        log_block("URLDownloadToFile failed: 0x%08x", static_cast<unsigned>(errno));
        return false;
    }
    int rc = pac_script_fetch(script_url, path);
    std::string script;
    bool read = rc == 0 && os_read_file(path, script);
    os_remove(path);
    if (rc != 0) {
        log_block("URLDownloadToFile failed: 0x%08x", static_cast<unsigned>(rc));
        return false;
    }
    if (!read) {
        log_block("InternetInitializeAutoProxyDll failed: %u", static_cast<unsigned>(EIO));
        return false;
    }

    pac_system_host host_cb;
    std::string list, error;
    if (!pac_find_proxy(script, url, host, host_cb, pac_limits{}, list, error)) {
        log_block("InternetGetProxyInfo failed: %u", 1u);
        log_printf("pxy: script: %s\n", error.c_str());
        return false;
    }
    log_block("InternetGetProxyInfo returned proxy list: %s", list.c_str());
    return pac_list_pick(list, proxy);
}
