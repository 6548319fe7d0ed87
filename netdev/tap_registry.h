#pragma once

// The adapters' TCP/IP and driver values and their bindings: synchronous,
// on the calling thread, each reporting success as a bool and logging its
// failures. Binding changes hold the binding store's write lock (netcfg.h).

#include <cstdint>
#include <optional>
#include <string>

struct os_version_info;

// The virtual networks' IPv6 prefix (96 bits): a member's IPv6 default
// gateway is this prefix followed by the four bytes of its IPv4 gateway.
inline constexpr uint8_t vpn_ip6_prefix[12] = {0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0};
// The metric of that route and of the adapter's IPv4 interface.
inline constexpr uint32_t tapdev_gw_metric = 9000;

// DHCP on, autoconfiguration and DNS registration off. True when the
// interface key could be opened; a value that cannot be written is logged.
bool win32_config_tapdev(const std::string& display_name);
bool get_tap_dhcp_enabled(const std::string& guid, uint8_t& enabled);
// With a gateway (dotted IPv4 only): records "DefaultGateway" and
// "InterfaceMetric" and adds the on-link IPv6 default route through the
// prefix's gateway. Without: removes that route and the metric.
bool win32_set_gw_tapdev(const std::string& display_name, const std::optional<std::string>& gateway);
// Records the hardware address that the adapter takes at its next start
// ("NetworkAddress", 12 hexadecimal digits), or forgets it.
bool win32_set_hw_tapdev(const std::string& conn_name, const std::optional<std::string>& address);

// Switches one binding of the adapter; true only when its state changed.
// `was_enabled` gets the state found.
bool rebind(const std::string& display_name, const std::string& component, bool enable,
            uint8_t* was_enabled = nullptr);
// Moves the adapter's TCP/IP binding last; without a name every product
// adapter's.
bool resort_tapdev(const std::optional<std::string>& display_name);
// Prepares an adapter for joining a bridge (`joining`) or undoes it.
bool set_bridge_bindings(const std::string& device_id, bool joining);
bool set_bridge_bindings(const std::string& device_id, bool joining, const os_version_info& os);
// Switches IPv6 off on every product adapter.
bool rebind_tcpip6();
