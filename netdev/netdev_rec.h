#pragma once

// The records of the adapter listing. Every network link of the namespace
// but the loopback is one adapter: the product's TAP links (component
// "tarnell", kernel names tnl0, tnl1, ...) carry a device record in the
// machine registry (device_record.h); any other link is described from the
// kernel alone.

#include <cstdint>
#include <string>

// The network adapter device class.
inline constexpr const char* netdev_class_guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
// The product adapter's component (hardware) id and connection name.
inline constexpr const char* tapdev_component_id = "tarnell";
inline constexpr const char* tapdev_conn_name = "Tarnell";

// Device node status bit: the device is started (here: the link is up).
inline constexpr uint32_t DN_STARTED = 0x8;
// Characteristic bits as the binding store reports them.
inline constexpr uint32_t NCF_VIRTUAL = 0x1;
inline constexpr uint32_t NCF_HIDDEN = 0x8;

enum : uint32_t {
    NETDEV_kind_unknown = 0,
    NETDEV_kind_adapter = 1, // a link with a device behind it
    NETDEV_kind_virtual = 2, // tun, veth, dummy and the like
    NETDEV_kind_bridge = 3,
};

// Interface operational status in the interface table's numbering.
enum : uint32_t {
    IF_OPER_STATUS_non_operational = 0,
    IF_OPER_STATUS_disconnected = 2,
    IF_OPER_STATUS_connecting = 3,
    IF_OPER_STATUS_operational = 5,
};

// One listed adapter.
struct netdev_rec {
    std::string guid;         // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::string display_name; // the device description
    std::string conn_name;    // the connection name the user sees and renames
    std::string device_id;    // the device instance id: the kernel name
    std::string component_id; // "tarnell", else the link kind or "ethernet"
    std::string bridge;       // connection name of the bridge it is a member of
    uint32_t kind = NETDEV_kind_unknown;
    uint8_t hidden = 0;
    uint8_t enabled = 0;
    uint8_t connected = 0;
    uint32_t dn_status = 0xFFFFFFFF;
    uint32_t dn_problem = 0xFFFFFFFF;
    std::string description; // joins the interface table: the kernel name
    uint32_t oper_status = 0xFFFFFFFF;
    uint32_t characteristics = 0xFFFFFFFF;
    uint32_t device_status = 0xFFFFFFFF;
    int ifindex = 0; // the kernel's interface index
};

// The library's public device record.
struct netdev_info {
    std::string description; // display name
    std::string name;        // connection name
    std::string device_id;
    uint32_t kind = 0;
    uint8_t hidden = 0;
    std::string bridge;
    uint8_t enabled = 0;
    uint8_t connected = 0;
};

// One adapter with IPv4 settings: the first address, mask and gateway, in
// host order (0 when there is none).
struct ip4_adapter {
    std::string description;
    std::string name;
    uint32_t address = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
};

netdev_info netdev_rec_to_info(const netdev_rec& r);
