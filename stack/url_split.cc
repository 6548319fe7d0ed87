#include "stack/url_split.h"

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool url_has_scheme(std::string_view url, std::string_view name)
{
    if (url.size() < name.size() + 3 || url.substr(name.size(), 3) != "://")
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (lower_ascii(url[i]) != name[i])
            return false;
    return true;
}

bool url_split(std::string_view url, url_parts& parts)
{
    size_t sep = url.find("://");
    if (sep == std::string_view::npos)
        return false;
    // Schemes are case-insensitive; callers compare the lower-case form.
    parts.scheme.assign(url.substr(0, sep));
    for (char& c : parts.scheme)
        c = lower_ascii(c);
    size_t i = sep + 3;

    // Credentials can only sit in the authority, which ends at the first '/',
    // '?' or '#'. Looking for '@' further on would let a path or query such
    // as "/login?next=a@b" move the host to "b".
    size_t authority_end = url.find_first_of("/?#", i);
    if (authority_end == std::string_view::npos)
        authority_end = url.size();
    size_t at = url.substr(0, authority_end).find('@', i);
    if (at != std::string_view::npos) {
        std::string_view cred = url.substr(i, at - i);
        size_t colon = cred.find(':');
        if (colon != std::string_view::npos) {
            parts.user.assign(cred.substr(0, colon));
            parts.password.assign(cred.substr(colon + 1));
        } else {
            parts.user.assign(cred);
        }
        i = at + 1;
    }

    // The host and port end where the authority does: "http://h?a:b" is the
    // host "h" with the query "a:b", never the host "h?a" on the port "b".
    size_t host_end = authority_end;
    size_t colon = url.substr(0, host_end).find(':', i);
    if (colon != std::string_view::npos) {
        parts.host.assign(url.substr(i, colon - i));
        parts.port.assign(url.substr(colon + 1, host_end - colon - 1));
    } else {
        parts.host.assign(url.substr(i, host_end - i));
    }
    // A query or fragment straight after the authority still makes a path
    // that can stand in a request line.
    if (host_end < url.size()) {
        parts.path = url[host_end] == '/' ? "" : "/";
        parts.path.append(url.substr(host_end));
    }
    return true;
}
