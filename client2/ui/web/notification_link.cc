/*
 * Decides from a link's text alone whether it asks for a login. The check cuts the URL into
 * authority and rest, compares host and port with the home site, and only then looks at the query.
 * Each test that fails ends in LINK_pass, so LINK_login needs all of them to hold.
 */
#include "client2/ui/web/notification_link.h"

#include "common/log.h"

namespace {

struct host_port {
    std::string host;
    std::string port; // empty when none is named
};

// "host[:port]", the host possibly an IPv6 address in brackets.
host_port split_host(const std::string& authority)
{
    host_port hp;
    size_t colon = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
        // The colons inside the brackets belong to the address, so only one right after "]" starts
        // a port: "[::1]:8080" gives host "[::1]" and port "8080".
        size_t close = authority.find(']');
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = authority.find(':');
    }
    hp.host = authority.substr(0, colon);
    if (colon != std::string::npos)
        hp.port = authority.substr(colon + 1);
    return hp;
}

} // namespace

link_verdict notification_link_check(const std::string& url, const std::string& home_site)
{
    if (url == "about:blank")
        return LINK_pass;
    size_t sep = url.find("://");
    if (sep == std::string::npos) {
        log_printf("url parse error\n");
        return LINK_pass;
    }
    size_t start = sep + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? std::string() : url.substr(end);
    // User information, with its optional password, ends at the last "@".
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);

    host_port link = split_host(authority);
    host_port home = split_host(home_site);
    // Host and port are compared as exact text. A home site without a port accepts the link on any
    // port; with "site.example:8443" a link that names no port is another site.
    if (link.host != home.host || (!home.port.empty() && link.port != home.port)) {
        log_printf("other url\n");
        return LINK_pass;
    }

    size_t q = rest.find('?');
    if (q == std::string::npos)
        return LINK_pass;
    std::string query = rest.substr(q + 1);
    static const std::string key = "action=";
    size_t a = query.find(key);
    if (a == std::string::npos)
        return LINK_pass;
    a += key.size();
    size_t amp = query.find('&', a);
    std::string action = query.substr(a, amp == std::string::npos ? std::string::npos : amp - a);
    return action == "login" || action == "signup" ? LINK_login : LINK_pass;
}
