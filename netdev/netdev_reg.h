#pragma once

// Where the adapter layer keeps its values in the machine registry
// (platform/registry.h), the one rule by which it reads them, and its log
// helper. The layout (every key under HKLM):
//
//   System\CurrentControlSet\Control\Class\{class}\{GUID}
//       the adapter's driver key: "NetworkAddress", "QoS.State"; for a
//       product adapter also its device record (device_record.h)
//   System\CurrentControlSet\Control\Network\{class}\{GUID}\Connection
//       "Name": the connection name
//   System\CurrentControlSet\Control\Network\{class}\{GUID}\Bindings
//       one REG_dword per bound component id, 1 enabled, 0 disabled
//   System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{GUID}
//       the adapter's TCP/IP values ("EnableDHCP", "DefaultGateway", ...)
//   System\CurrentControlSet\Services\Tcpip\Linkage
//       "Bind": TCP/IP's binding order, "\Device\{GUID}" each
//
// {class} is the network adapter class GUID, {GUID} the adapter's `guid`.

#include <cstdint>
#include <string>

std::string netdev_driver_key(const std::string& guid);
std::string netdev_connection_key(const std::string& guid);
std::string netdev_bindings_key(const std::string& guid);
std::string netdev_tcpip_key(const std::string& guid);
inline constexpr const char* netdev_tcpip_linkage_key = "System\\CurrentControlSet\\Services\\Tcpip\\Linkage";
inline constexpr const char* netdev_class_key =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Reads a machine value by the library's rule: a text is read when the value
// has the asked text type (REG_sz, or REG_multi_sz for a list), a number when
// it is a REG_dword of exactly 4 bytes; a value over 2048 bytes, of another
// type or of a missing key counts as absent. Nothing is logged.
bool reg_read_value(const std::string& key, const std::string& name, uint32_t type, std::string& out);
bool reg_read_dword(const std::string& key, const std::string& name, uint32_t& out);
// The 4 bytes of a REG_dword value, least significant first.
inline std::string reg_dword_data(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Logs "tap: " and the formatted text, cut at 511 bytes.
void tap_log_w(const char* format, ...) __attribute__((format(printf, 1, 2)));
