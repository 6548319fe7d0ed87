#pragma once

// Installing and removing the product's adapters, refreshing their driver
// and wiping connection names left by earlier installations. An adapter is
// a persistent TAP link with a kernel name the layer chooses (tnl0, tnl1,
// ...) and a device record (device_record.h); the driver is the kernel's
// own tun module, so a refresh only cycles the adapters. Synchronous on the
// calling thread; never beside another device or binding change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netdev/netdev_rec.h"

// Answers of install_device, as the installer's error codes.
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
// The bridge miniport's hardware id: its device is the layer's bridge link.
inline constexpr const char* bridge_miniport_id = "ms_Bridgemp";
// The driver service's key, written when the tun device is missing.
inline constexpr const char* tapdev_service_key = "System\\CurrentControlSet\\Services\\tarnell";

// Makes the device of that hardware id ("tarnell": a new product TAP with
// its record; "ms_Bridgemp": the bridge link). 0, ERROR_FILE_NOT_FOUND when
// there is no /dev/net/tun, else another nonzero code (an errno value).
uint32_t install_device(const std::string& class_guid, const std::string& hw_id, const std::string& dev_name,
                        const std::string& inf_path);
bool install_tapdev_driver();
// The index in `after` of the first product adapter whose GUID is not in
// `before`, or -1.
int find_new_tapdev(const std::vector<netdev_rec>& before, const std::vector<netdev_rec>& after);
bool add_tapdev(const std::string& name);
// Without a name every product adapter. True when something matched and
// every match was removed.
bool del_tapdev(const std::optional<std::string>& name);
bool win32_update_tapdev(const std::string& folder);
// The count of wiped connection names; -1 when there are no connection
// records at all.
int clean_tapdev_connections();
