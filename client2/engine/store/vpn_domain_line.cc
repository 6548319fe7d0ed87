/*
 * Turns a domain record into its settings line and back. The parser looks for delimiters while the
 * text is still escaped and unescapes the cut pieces afterwards, since a name or note may hold
 * commas and brackets of its own. Numbers go through line_scan, while the addresses and the note
 * are cut out by position. The outputs are assigned only after the last part has converted.
 */
#include "client2/engine/store/vpn_domain_line.h"

#include "client2/engine/store/line_scan.h"
#include "client2/shared/cfg_escape.h"
#include "common/text_forms.h"

#include <cstdio>

namespace {

int bit(bool b) { return b ? 1 : 0; }

} // namespace

std::string vpn_domain_line_format(const std::string& name, const vpn_domain_cfg& d)
{
    char buf[96];
    std::string out = cfg_escape(name);
    snprintf(buf, sizeof buf, ", %d [%d %d %d %d] [%d ", bit(d.deferred), bit(d.enabled), bit(d.l2),
             bit(d.roaming), bit(d.gateway), int(d.addr_type));
    out += buf;
    out += ip4_to_text(d.ip4);
    out += ' ';
    out += ip4_to_text(d.mask);
    // Two flags share a number: local_fwd4 off and local_fwd6 on gives 2, both on give 3. The
    // masks in the parser must match.
    snprintf(buf, sizeof buf, "] [%d %d %d]", bit(d.local_fwd4) + 2 * bit(d.local_fwd6),
             bit(d.remote_fwd4) + 2 * bit(d.remote_fwd6), bit(d.reserved));
    out += buf;
    out += " [";
    out += cfg_escape(d.note);
    out += "]";
    snprintf(buf, sizeof buf, " [%d]", bit(d.lan_dhcp));
    out += buf;
    return out;
}

bool vpn_domain_line_parse(const std::string& line, std::string& name, vpn_domain_cfg& d)
{
    size_t comma = find_unescaped(line, ',');
    if (comma == std::string::npos || comma == 0)
        return false;
    std::string n = line.substr(0, comma);
    cfg_unescape(n);

    vpn_domain_cfg r;
    int a, b0, b1, f1, f2, k;
    line_scan s(line, comma);
    if (!s.scan(", %d [%d %d %d %d] [%d ", {&a, &b0, &b1, &f1, &f2, &k}))
        return false;

    std::string_view rest = s.rest();
    size_t blank = rest.find(' ');
    if (blank == std::string::npos)
        return false;
    size_t close = rest.find(']', blank + 1);
    if (close == std::string::npos)
        return false;
    if (!ip4_from_text(std::string(rest.substr(0, blank)), r.ip4)
        || !ip4_from_text(std::string(rest.substr(blank + 1, close - blank - 1)), r.mask))
        return false;
    s.skip(close + 1);

    int o1, o2, o3;
    if (!s.scan(" [%d %d %d] ", {&o1, &o2, &o3}))
        return false;
    size_t open = find_unescaped(line, '[', s.pos());
    if (open == std::string::npos)
        return false;
    size_t end = find_unescaped(line, ']', open + 1);
    if (end == std::string::npos)
        return false;
    r.note = line.substr(open + 1, end - open - 1);
    cfg_unescape(r.note);

    int dhcp;
    // The note was found by position without moving s, so a second scan starts behind its bracket.
    line_scan tail(line, end + 1);
    if (!tail.scan(" [%d]", {&dhcp}))
        return false;

    r.deferred = a != 0;
    r.enabled = b0 != 0;
    r.l2 = b1 != 0;
    r.roaming = f1 != 0;
    r.gateway = f2 != 0;
    r.addr_type = static_cast<uint8_t>(k);
    r.local_fwd4 = o1 & 1;
    r.local_fwd6 = (o1 & 2) != 0;
    r.remote_fwd4 = o2 & 1;
    r.remote_fwd6 = (o2 & 2) != 0;
    r.reserved = o3 != 0;
    r.lan_dhcp = dhcp != 0;
    name = std::move(n);
    d = std::move(r);
    return true;
}
