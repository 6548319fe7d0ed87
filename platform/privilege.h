#pragma once

// Whether this process may change the network configuration: CAP_NET_ADMIN
// in its effective set (what a member of the administrators is on the
// design's platform). Any thread.
bool has_net_admin();
