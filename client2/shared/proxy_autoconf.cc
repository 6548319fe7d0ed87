/*
 * Finds the proxy for a URL by running a configuration script, and answers the questions that the
 * script asks about names and addresses. run() cuts the host out of the URL, has load() fetch the
 * script if this location has not been tried yet, runs it and passes the resulting list to
 * pac_list_pick. The object keeps the script and the outcome of loading between calls. One
 * absolute deadline covers detection, download, lookups and script runs.
 */
#include "client2/shared/proxy_autoconf.h"

#include "client2/shared/proxy_system.h"
#include "client2/shared/wpad_detect.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/file.h"
#include "platform/name_lookup.h"
#include "platform/temp_file.h"
#include "stack/url_split.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace {

// The attribute lets the compiler check the arguments against the format.
void log_block(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_block(const char* format, ...)
{
    char msg[1400];
    va_list args;
    va_start(args, format);
    // A message longer than 1399 characters is cut and still ends in a zero.
    vsnprintf(msg, sizeof msg, format, args);
    va_end(args);
    log_printf("pxy: <log>\n");
    // The finished message goes in as an argument, since a percent sign in a URL would otherwise
    // be read as a conversion.
    log_printf("%s\n", msg);
    log_printf("pxy: </log>\n");
}

} // namespace

// A dotted name is taken as it is.
bool pac_system_host::first_ip4(const std::string& host, std::string& dotted)
{
    uint32_t a;
    if (ip4_from_text(host, a)) {
        dotted = host;
        return true;
    }
    std::vector<uint32_t> addrs;
    // A lookup that succeeds without any address counts as a failure too, which keeps addrs[0]
    // below valid. `dotted` is unchanged on failure.
    if (os_lookup_ip4_until(host, true, deadline_, addrs) != 0 || addrs.empty())
        return false;
    dotted = ip4_to_text(addrs[0]);
    return true;
}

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
    // The machine's address is the first one that its own host name resolves to, so it depends on
    // the name lookup and not on a list of interfaces.
    if (!first_ip4(name, addr))
        return PAC_ERR_name_not_resolved;
    return 0;
}

bool pac_system_host::on_pac_is_in_net(const std::string& addr, const std::string& dest, const std::string& mask)
{
    uint32_t a, d, m;
    // All three must be addresses in text form; a host name is not looked up here and gives false.
    if (!ip4_from_text(addr, a) || !ip4_from_text(dest, d) || !ip4_from_text(mask, m))
        return false;
    return (a & m) == d;
}

pac_scheme pac_location_scheme(const std::string& url)
{
    if (url_has_scheme(url, "http"))
        return PAC_SCHEME_http;
    if (url_has_scheme(url, "https"))
        return PAC_SCHEME_https;
    if (url_has_scheme(url, "file"))
        return PAC_SCHEME_file;
    return PAC_SCHEME_none;
}

bool pac_list_pick(const std::string& list, std::string& proxy)
{
    bool ok = false;
    size_t pos = 0;
    while (pos < list.size()) {
        if (strncasecmp(list.c_str() + pos, "DIRECT", 6) == 0) {
            // DIRECT is only noted and the walk goes on, so a later PROXY entry wins. In "DIRECT;
            // PROXY cache:3128" the ';' is at 6, the next entry starts at 8 and the result is
            // "cache:3128".
            ok = true;
        } else if (strncasecmp(list.c_str() + pos, "PROXY ", 6) == 0) {
            size_t start = pos + 6;
            size_t end = start;
            while (end < list.size() && list[end] != ';' && !isspace(static_cast<unsigned char>(list[end])))
                ++end;
            proxy = list.substr(start, std::min<size_t>(end - start, 1023));
            return true;
        }
        // Entries of other kinds are passed over without ending the walk.
        size_t semi = list.find(';', pos);
        if (semi == std::string::npos)
            break;
        pos = semi + 1;
        while (pos < list.size() && isspace(static_cast<unsigned char>(list[pos])))
            ++pos;
    }
    // When the list holds neither kind, `proxy` keeps the value it came with.
    if (ok)
        proxy.clear();
    return ok;
}

bool proxy_autoconf::load(const std::string& given_url)
{
    // A detected location is the network's word: what it serves is held to
    // the same limits as a script the user named, and a failure anywhere
    // leaves the connection direct.
    std::string script_url = given_url;
    if (script_url.empty() && !wpad_detect(script_url, deadline_)) {
        log_block("Could not detect proxy config script location: %u", static_cast<unsigned>(PAC_ERR_detection_failed));
        return false;
    }
    log_block("Proxy config script location: %s", url_without_credentials(script_url).c_str());
    std::string path;
    if (!os_temp_file("trl", path)) {
        log_block("URLDownloadToFile failed: 0x%08x", static_cast<unsigned>(errno));
        return false;
    }
    int rc = pac_script_fetch(script_url, path, deadline_);
    // The script must be in memory before the file is removed. Both results are checked only after
    // the removal, so no failure leaves the temporary file behind.
    bool read = rc == 0 && os_read_file(path, script_);
    os_remove(path);
    if (rc != 0) {
        // The code is printed in hexadecimal: an HTTP status of 404 shows as 0x00000194, and the
        // download's own timeout, -2, as 0xfffffffe.
        log_block("URLDownloadToFile failed: 0x%08x", static_cast<unsigned>(rc));
        return false;
    }
    if (!read) {
        log_block("InternetInitializeAutoProxyDll failed: %u", static_cast<unsigned>(EIO));
        return false;
    }
    return true;
}

bool proxy_autoconf::run(const std::string& url, const std::string& given_url, std::string& proxy)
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

    // The comparison uses the location as given, not the detected one, so an empty location is
    // detected only once. A failed load is remembered as well and not repeated until the location
    // changes.
    if (state_ == SCRIPT_untried || given_url != given_url_) {
        given_url_ = given_url;
        // Clearing first keeps the text of an earlier location from surviving a load that fails.
        script_.clear();
        state_ = load(given_url) ? SCRIPT_loaded : SCRIPT_failed;
    }
    if (state_ != SCRIPT_loaded)
        return false;

    // A run gets its own limit, cut to what is left of the discovery's.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    pac_limits limits;
    // The cast to milliseconds drops fractions, so less than one millisecond left counts as none.
    if (left.count() <= 0) {
        log_printf("pxy: discovery out of time before the script ran\n");
        return false;
    }
    limits.time_ms = static_cast<uint32_t>(std::min<int64_t>(limits.time_ms, left.count()));
    // The lookups that the script triggers get the same limit as the run, as a point in time,
    // because they block inside it.
    pac_system_host host_cb(std::min(deadline_, std::chrono::steady_clock::now() +
        std::chrono::milliseconds(limits.time_ms)));
    std::string list, error;
    if (!pac_find_proxy(script_, url, host, host_cb, limits, list, error)) {
        log_block("InternetGetProxyInfo failed: %u", 1u);
        log_printf("pxy: script: %s\n", error.c_str());
        return false;
    }
    log_block("InternetGetProxyInfo returned proxy list: %s", list.c_str());
    // A script that ran but named neither DIRECT nor a proxy still makes the whole call fail.
    return pac_list_pick(list, proxy);
}
