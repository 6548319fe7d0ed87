#pragma once

// Small operations on one adapter: switch it on or off, bind or unbind the
// network client, rename its connection, keep the product adapter named
// "Tarnell" and set its MTU. Synchronous, on the calling thread; two of
// them must not change the same adapter at once (the engine runs them in
// its adapter jobs, the installer one at a time).

#include <string>

struct os_version_info;

// The product adapter's MTU.
inline constexpr uint32_t tapdev_mtu = 1404;

// Brings the link of that device instance id (kernel name) up, applying a
// pending "NetworkAddress" first, or down. True when the change went through.
bool do_status(const std::string& device_id, bool enable);
// By connection name; true also when nothing had to change. A bridged
// adapter is never left disabled on Windows 10 systems.
bool set_tapdev(const std::string& conn_name, bool up);
bool set_tapdev(const std::string& conn_name, bool up, const os_version_info& os);
// True when the adapter was found; the binding result is only logged.
bool set_netcli(const std::string& conn_name, bool bind);
// Renames the connection of the adapter with that GUID: its link alias and
// its connection record. A name an alias cannot hold (empty, over 255
// bytes, control characters) is refused.
bool do_rename(const std::string& guid, const std::string& new_name);
// Gives the link `from` the kernel name `to`: the kernel renames only a link
// that is down, so it goes down, is renamed and comes back as it was, with
// its bridge port, its addresses and the routes through it in every table
// (the kernel drops routes and IPv6 addresses when a link goes down); a
// product adapter's device record follows. A name the kernel would refuse,
// or one another link holds, is refused with a log line and nothing renamed.
// False also when the link was renamed but did not come back whole (it
// would not come up again, say): what could be put back was, each step that
// failed is logged and the device record still follows.
bool rename_tapdev_link(const std::string& from, const std::string& to);
// True when a product adapter is (now) named "Tarnell". The chosen adapter
// also gets a kernel name of the product's own (tnl0, tnl1, ...) when it was
// made under another.
bool ensure_tapdev_name();
void set_mtu(const std::string& conn_name);
