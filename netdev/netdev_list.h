#pragma once

// The adapter listing and lookups. Every call lists afresh from the kernel
// (one link dump) and the device records; nothing is kept between calls, so
// any thread may call. Lookups by name compare exactly (case-sensitive) and
// return the first match in listing order (interface index order); on
// failure their output is untouched.

#include <string>
#include <vector>

#include "netdev/netdev_rec.h"

// Fills `out` (cleared first) with every link but the loopback. False when
// the links cannot be read.
bool list_netdev_win32(std::vector<netdev_rec>& out);

// The connection name of the adapter with that GUID (case ignored): its link
// alias, else its kernel name. The rename retry of older systems has no
// meaning here and is ignored.
bool netdev_conn_name(const std::string& guid, std::string& name, bool rename_retry);

bool netdev_guid_by_desc(const std::string& conn_name, netdev_rec& out);
bool netdev_by_display_name(const std::string& display_name, netdev_rec& out);
bool netdev_find(const std::string& conn_name, netdev_info& out);
bool netdev_list(std::vector<netdev_info>& out);
bool list_ip4_adapters(std::vector<ip4_adapter>& out);
