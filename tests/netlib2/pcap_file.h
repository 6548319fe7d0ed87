#pragma once

// Test helper: classic pcap files (Ethernet link type), read for the
// captured fixtures and written for tshark to check built frames.

#include <string>
#include <vector>

#include "frames.h"

// The frames of a pcap file in order; empty when the file cannot be read
// or is not a pcap of Ethernet frames.
std::vector<frame> pcap_read(const std::string& path);
// The captured fixture `name` (e.g. "dns.pcap") from tests/netlib2/fixtures.
std::vector<frame> pcap_fixture(const std::string& name);
bool pcap_write(const std::string& path, const std::vector<frame>& frames);
