/*
 * Carries out the virtual-adapter operations in two forms: one that refuses them, and one that
 * forwards to free functions of the adapter layer. The forwarding class derives from the refusing
 * one, so an operation it does not override, such as adding a bridge, still ends in not_built().
 * Neither form keeps state here; results go back through return values and reference parameters.
 */
#include "client2/engine/win32/adapter_ops.h"

#include "common/log.h"
#include "netdev/netdev_list.h"
#include "netdev/tap_install.h"
#include "netdev/tap_registry.h"

namespace {

bool not_built()
{
    log_printf("tap: the adapter layer is not built\n");
    return false;
}

} // namespace

int adapter_ops_absent::clean_tapdev_connections()
{
    // The false is dropped because this operation returns a count, and 0 reads as nothing cleaned.
    not_built();
    return 0;
}

bool adapter_ops_absent::add_tapdev(const std::string&) { return not_built(); }
bool adapter_ops_absent::del_tapdev(const std::optional<std::string>&) { return not_built(); }

bool adapter_ops_absent::update_tapdev(const std::string&, bool& reboot)
{
    // Set even though the call fails, so the caller never reads an unset flag.
    reboot = false;
    return not_built();
}

bool adapter_ops_absent::add_bridge(const std::string&, const std::string&, std::string&) { return not_built(); }
bool adapter_ops_absent::del_bridge(const std::string&, const std::string&) { return not_built(); }
bool adapter_ops_absent::netdev_find(const std::string&, std::string&) { return not_built(); }
bool adapter_ops_absent::rebind(const std::string&, const std::string&, bool) { return not_built(); }
bool adapter_ops_absent::set_gw_tapdev(const std::string&, const std::optional<std::string>&) { return not_built(); }
bool adapter_ops_absent::resort_tapdev(const std::optional<std::string>&) { return not_built(); }

bool adapter_ops_netdev::netdev_find(const std::string& connection, std::string& description)
{
    netdev_info info;
    if (!::netdev_find(connection, info))
        return false;
    // Written only on success; after a failed lookup the caller's string is unchanged.
    description = info.description;
    return true;
}

bool adapter_ops_netdev::rebind(const std::string& description, const std::string& component, bool enable)
{
    // Without the leading :: the name would find this member, which takes the same arguments, and
    // recurse without end.
    return ::rebind(description, component, enable);
}

bool adapter_ops_netdev::set_gw_tapdev(const std::string& description, const std::optional<std::string>& gateway)
{
    return win32_set_gw_tapdev(description, gateway);
}

bool adapter_ops_netdev::resort_tapdev(const std::optional<std::string>& description)
{
    return ::resort_tapdev(description);
}

int adapter_ops_netdev::clean_tapdev_connections() { return ::clean_tapdev_connections(); }
bool adapter_ops_netdev::add_tapdev(const std::string& name) { return ::add_tapdev(name); }
bool adapter_ops_netdev::del_tapdev(const std::optional<std::string>& name) { return ::del_tapdev(name); }

bool adapter_ops_netdev::update_tapdev(const std::string& folder, bool& reboot)
{
    // The call below has no way to report a reboot, so the flag is settled here whatever it
    // returns.
    reboot = false;
    return win32_update_tapdev(folder);
}
