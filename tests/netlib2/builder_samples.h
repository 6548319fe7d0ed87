#pragma once

// Test helper: descriptions of the frames that the virtual LAN builds (a
// DHCP discover and offer, a neighbour advertisement), shared by the
// builder tests and the tshark check.

#include "netlib2/dhcp_frame.h"
#include "netlib2/icmp6_frame.h"

dhcp_data sample_discover();
dhcp_data sample_offer();
// Type 136 with Solicited and Override and a target link-layer option.
icmp6_data sample_advertisement();
