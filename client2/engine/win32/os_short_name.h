#pragma once

// The short operating-system names of the Windows releases, and the version
// tag that the engine logs and sends to the servers at login: the short
// name, "-" and the program version ("W10A-2.3.1.0").

#include "client2/shared/shared_config.h"
#include "platform/os_version.h"

#include <string>

// From major, minor, build, product type and service-pack major: "W10A",
// "W7", "WXP-SP3", "W2012R2", ...; "W<major>.<minor>.<sp major>" for a
// release the table does not know. At most 25 characters.
std::string os_short_name(const os_version_info& v);

// The record's short name and program version.
std::string engine_version_tag(const shared_config& c);
