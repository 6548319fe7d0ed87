#pragma once

// The device records of the product's adapters. Installing an adapter makes
// a persistent TAP link and writes its record into the machine registry, in
// the adapter's driver key (netdev_reg.h):
//   "NetCfgInstanceId"  the adapter's GUID, braced
//   "IfName"            the kernel name of its link (tnl0, tnl1, ...)
//   "DriverDesc"        its display name, "Tarnell Network Interface",
//                       " #2", " #3", ... appended to keep it unique
//   "ComponentId"       "tarnell"
// A record that does not parse (a value missing, of the wrong type, a
// malformed GUID or kernel name) is logged and left out, so the link behind
// it lists as an ordinary one. Links without a record get a GUID derived
// from their kernel name, so it stays the same from listing to listing.

#include <optional>
#include <string>
#include <vector>

struct netdev_device {
    std::string guid;
    std::string kernel_name;
    std::string display_name;
    std::string component_id;
};

// The display name of the first product adapter.
inline constexpr const char* tapdev_display_name = "Tarnell Network Interface";

// Every record that parses, in the registry's order (none when no product
// adapter was ever installed or the registry cannot be read).
void netdev_devices(std::vector<netdev_device>& out);
bool netdev_device_write(const netdev_device& d);
// A record for a new product link: a fresh GUID and the first display name
// no other record has. Written before it returns true.
bool netdev_device_new(const std::string& kernel_name, netdev_device& out);
// The first name tnl0, tnl1, ... that neither a link of this namespace nor a
// record holds.
std::string netdev_next_tap_name();
// A kernel name of that form: "tnl" and a decimal number.
bool netdev_tap_name_ours(const std::string& kernel_name);

// The GUID of a link without a record: a name-based UUID (SHA-1) of its
// kernel name, in the braced upper-case form.
std::string netdev_name_guid(const std::string& kernel_name);
// "{8-4-4-4-12}" hexadecimal digits of either case.
bool netdev_guid_valid(const std::string& text);

// The driver key of the device with that instance id (kernel name; case
// ignored), present or only recorded. None logs "tap: device not found".
std::optional<std::string> open_netdev_driver_key(const std::string& device_id);
