/*
 * Turns the proxy variables of the environment into a mode and a text, and decides whether a host
 * bypasses the proxy. sys_proxy_read reduces the manual variables to host and port and builds the
 * text that proxy_text_parse takes apart, while the check of the port is left to proxy_addr_parse.
 * no_proxy_match splits its list and compares each entry as an address or as a name, depending on
 * what the host is. The functions share no state, and the environment is read anew on each call.
 */
#include "client2/shared/proxy_system.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

std::string env_either(const char* lower, const char* upper)
{
    const char* v = getenv(lower);
    // A variable set to nothing counts as unset here, so the upper-case one still gets its turn.
    if (!v || !*v)
        v = getenv(upper);
    return v ? v : "";
}

// "http://user:pw@host:port/" or "host:port" to "host:port".
std::string host_port_of(const std::string& value)
{
    std::string s = value;
    size_t scheme = s.find("://");
    if (scheme != std::string::npos)
        s = s.substr(scheme + 3);
    size_t slash = s.find('/');
    if (slash != std::string::npos)
        s.resize(slash);
    size_t at = s.rfind('@');
    if (at != std::string::npos)
        s = s.substr(at + 1);
    return s;
}

// "wpad:" or "wpad://", in any case: detect the script's location.
bool names_detection(const std::string& value)
{
    return strcasecmp(value.c_str(), "wpad:") == 0 || strcasecmp(value.c_str(), "wpad://") == 0;
}

// An address in network order: 4 bytes for IPv4, 16 for IPv6; 0 for none.
size_t address_of(const std::string& text, unsigned char out[16])
{
    if (inet_pton(AF_INET, text.c_str(), out) == 1)
        return 4;
    if (inet_pton(AF_INET6, text.c_str(), out) == 1)
        return 16;
    return 0;
}

// An address entry, with or without "/bits", against the host's address of
// the same family; a prefix length of 0 or beyond the address compares all
// of it, as curl does.
bool address_entry_match(const std::string& entry, const unsigned char* host, size_t size)
{
    std::string addr = entry;
    unsigned bits = 0;
    size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        addr = entry.substr(0, slash);
        std::string digits = entry.substr(slash + 1);
        // With at most three digits the number cannot overflow in atoi; an empty or non-numeric
        // length makes the entry match nothing.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        bits = static_cast<unsigned>(atoi(digits.c_str()));
    }
    unsigned char want[16];
    // An entry that is no address gives 0, which differs from the host's 4 or 16 as well, so this
    // one test refuses both names and the other family.
    if (address_of(addr, want) != size)
        return false;
    if (bits == 0 || bits > size * 8)
        bits = static_cast<unsigned>(size * 8);
    size_t whole = bits / 8;
    if (memcmp(want, host, whole) != 0)
        return false;
    unsigned rest = bits % 8;
    if (rest == 0)
        return true;
    unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (want[whole] & mask) == (host[whole] & mask);
}

bool name_entry_match(std::string entry, const std::string& host)
{
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (entry.empty() || entry.size() > host.size())
        return false;
    size_t at = host.size() - entry.size();
    if (strcasecmp(host.c_str() + at, entry.c_str()) != 0)
        return false;
    return at == 0 || host[at - 1] == '.';
}

} // namespace

bool no_proxy_match(const std::string& no_proxy, const std::string& target)
{
    // An empty target is not matched even by "*", and host.back() below needs at least one
    // character.
    if (target.empty())
        return false;
    if (no_proxy == "*")
        return true;
    std::string host = target;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned char addr[16];
    size_t addr_size = address_of(host, addr);
    // Entries lose their trailing dot in name_entry_match, so a host name must lose its own for
    // the ends to line up.
    if (!addr_size && host.back() == '.')
        host.pop_back();
    size_t pos = 0;
    while (pos < no_proxy.size()) {
        size_t end = no_proxy.find_first_of(", \t", pos);
        if (end == std::string::npos)
            end = no_proxy.size();
        std::string entry = no_proxy.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty())
            continue;
        if (addr_size ? address_entry_match(entry, addr, addr_size) : name_entry_match(entry, host))
            return true;
    }
    return false;
}

std::string sys_no_proxy()
{
    return env_either("no_proxy", "NO_PROXY");
}

void sys_proxy_read(int& mode, std::string& text)
{
    std::string https = host_port_of(env_either("https_proxy", "HTTPS_PROXY"));
    std::string http = host_port_of(env_either("http_proxy", "HTTP_PROXY"));
    if (!https.empty() && !http.empty()) {
        mode = SYS_PROXY_manual;
        text = "http=" + http + ";https=" + https;
        return;
    }
    if (!https.empty() || !http.empty()) {
        mode = SYS_PROXY_manual;
        text = https.empty() ? http : https;
        return;
    }
    std::string script = env_either("auto_proxy", "AUTO_PROXY");
    if (names_detection(script)) {
        mode = SYS_PROXY_detect;
        text.clear();
        return;
    }
    if (!script.empty()) {
        mode = SYS_PROXY_script;
        text = script;
        return;
    }
    mode = SYS_PROXY_direct;
    text.clear();
}

bool proxy_addr_parse(const std::string& text, std::string& host, uint16_t& port)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // Digits only, read whole: a number that does not fit 16 bits is
    // refused rather than wrapped to some other port. What follows the
    // digits is ignored.
    const char* s = text.c_str() + colon + 1;
    if (!isdigit(static_cast<unsigned char>(*s)))
        return false;
    unsigned long p = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
        p = p * 10 + static_cast<unsigned long>(*s - '0');
        // Testing after each digit keeps p at 655359 at most, so a long run of digits cannot
        // overflow it.
        if (p > 65535)
            return false;
    }
    if (p == 0)
        return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

bool proxy_text_parse(const std::string& text, std::string& host, uint16_t& port)
{
    if (text.find('=') == std::string::npos)
        return proxy_addr_parse(text, host, port);
    size_t at = text.find("https=");
    if (at == std::string::npos)
        at = text.find("http=");
    if (at == std::string::npos)
        return false;
    std::string entry = text.substr(at);
    size_t semi = entry.find(';');
    if (semi != std::string::npos)
        entry.resize(semi);
    // From "http=a:1;https=b:2" the entry starts at offset 9 as "https=b:2", and "b:2" is left
    // here; an "http=" entry is first cut at its semicolon.
    entry = entry.substr(entry.find('=') + 1);
    return proxy_addr_parse(entry, host, port);
}

std::string url_without_credentials(const std::string& url)
{
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find('/', start);
    size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}
