#pragma once

// The text form of one VPN domain in the settings file (key Vpn.Domain):
//
//   <name>, <a> [<b0> <b1> <f1> <f2>] [<k> <addr> <mask>] [<o1> <o2> <o3>] [<text>] [<d>]
//
// name and text escaped (cfg_escape); a the reinstall flag; b0, b1 the
// record's two flags; f1, f2 roaming and gateway; k the mode byte; addr and
// mask dotted; o1 = opts[0] + 2 * opts[2], o2 = opts[1] + 2 * opts[3],
// o3 = opts[4]; d the dhcp flag. Flags are written 0 or 1 and read as
// "not 0". The domain id, the option byte and what t2-engine.vpn keeps are
// not in the line.

#include "client2/shared/vpn_domain_cfg.h"

#include <string>

std::string vpn_domain_line_format(const std::string& name, const vpn_domain_cfg& d);

// A valid line gives its name and a record that starts from the defaults
// and takes the line's fields. False when any part is missing or does not
// convert (an empty name included); the outputs are then unchanged.
bool vpn_domain_line_parse(const std::string& line, std::string& name, vpn_domain_cfg& d);
