#pragma once

// Splits an absolute URL into its parts without decoding anything. Parts the
// URL does not hold are left as the caller passed them (callers pass them
// empty), so a missing port or password stays distinguishable from an empty
// one only by what the caller put there.

#include <string>
#include <string_view>

struct url_parts {
    std::string scheme; // in lower case, whatever the URL's case
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path; // from the end of the authority on, query and fragment included;
                      // "/" is put before a query or fragment that follows the authority
};

// False, with no part touched, when the URL has no "://".
bool url_split(std::string_view url, url_parts& parts);

// Whether the URL begins with the scheme `name`, given in lower case, and
// "://". A scheme's letters are read without regard to case (RFC 3986,
// 3.1), so "HTTPS://h/" is an https URL like "https://h/".
bool url_has_scheme(std::string_view url, std::string_view name);
