#include "client2/shared/proxy_system.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string env_either(const char* lower, const char* upper)
{
    const char* v = getenv(lower);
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

} // namespace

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
