#pragma once

// The system's proxy settings and the rules that read them. On this system
// the settings are the environment: https_proxy and http_proxy (either
// case, lower case first) are the manual proxy, auto_proxy (either case) the
// location of a proxy auto-configuration script, or "wpad:" to have the
// location detected (wpad_detect.h); no_proxy (either case) names the hosts
// that are reached directly whatever the others say.

#include <cstdint>
#include <string>

enum sys_proxy_mode : int {
    SYS_PROXY_direct = 1,
    SYS_PROXY_manual = 2,  // text: one address, or per-protocol entries "http=a:1;https=b:2"
    SYS_PROXY_detect = 3,  // no text: the script's location is detected
    SYS_PROXY_script = 4,  // text: the script's URL
};

// The mode and its text from the environment: manual when a proxy variable
// is set, else detect when auto_proxy is "wpad:" (or "wpad://", any case),
// script when it is anything else, else direct. The manual text names
// host and port only (scheme, credentials and path of the variables' URLs
// are dropped); with both variables set it is "http=...;https=...".
void sys_proxy_read(int& mode, std::string& text);

// Whether `host` is to be reached without a proxy by the list `no_proxy`,
// read as curl reads it: entries separated by commas or white space; "*"
// alone matches every host; a name matches itself and the names below it
// (a leading dot and a trailing one are ignored, case too); a host that is
// an IPv4 or IPv6 address (brackets allowed) matches entries that are
// addresses, with an optional "/bits" prefix length. An entry with a port
// names no host and matches nothing: the port a host is reached on plays no
// part.
bool no_proxy_match(const std::string& no_proxy, const std::string& host);

// The environment's no_proxy (lower case first, then NO_PROXY).
std::string sys_no_proxy();

// "host:port": the first ':' must not be the first character and the port
// must be a decimal number from 1 to 65535. False (outputs unchanged)
// otherwise.
bool proxy_addr_parse(const std::string& text, std::string& host, uint16_t& port);

// The manual text: one address, or, when it holds '=', the "https=" entry
// or else the "http=" entry of a per-protocol list.
bool proxy_text_parse(const std::string& text, std::string& host, uint16_t& port);

// A URL as it may be logged: user and password removed.
std::string url_without_credentials(const std::string& url);
