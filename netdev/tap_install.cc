/*
 * Adds, removes, refreshes and cleans up TAP adapters, and can also make the bridge link. Adding
 * is a chain: list the adapters, install through install_device, poll the list until a new GUID
 * shows up, then rename and configure that adapter. Removal works on class_devices instead, which
 * merges device records with kernel links so that a half-present device can still be cleaned up.
 * The state lives in the kernel's links and in the registry, and the steps find a device again by
 * GUID, connection name or kernel name.
 */
#include "netdev/tap_install.h"

#include <cerrno>
#include <chrono>
#include <net/if.h>
#include <cstring>
#include <strings.h>
#include <thread>
#include <unistd.h>

#include "common/log.h"
#include "netdev/device_record.h"
#include "netdev/netcfg.h"
#include "netdev/netdev_list.h"
#include "netdev/netdev_reg.h"
#include "netdev/tap_registry.h"
#include "netdev/tap_state.h"
#include "platform/netlink.h"
#include "platform/program_path.h"
#include "platform/registry.h"
#include "platform/run_command.h"
#include "platform/tap.h"

namespace {

// The first poll runs without a pause, so the search gives up after 19 pauses of 3 seconds, about
// 57 seconds plus the time of the listings.
constexpr int new_device_polls = 20;
constexpr auto new_device_pause = std::chrono::milliseconds(3000);

void install_failed(const std::string& hw_id, const char* step, uint32_t code)
{
    log_printf("Error while installing %s: %s failed with code %08x\n", hw_id.c_str(), step, code);
}

// A new product TAP and its record; the link goes again when the record
// cannot be written.
uint32_t make_tap(const std::string& hw_id)
{
    std::string name = netdev_next_tap_name();
    if (int err = tap_create(name)) {
        install_failed(hw_id, "SetupDiCallClassInstaller", uint32_t(err));
        // ENOENT becomes the code that makes install_tapdev_driver load the module and try again;
        // another errno passes through and ends the install.
        return err == ENOENT ? ERROR_FILE_NOT_FOUND : uint32_t(err);
    }
    netdev_device d;
    if (netdev_device_new(name, d))
        return 0;
    install_failed(hw_id, "SetupDiCallClassInstaller", uint32_t(EIO));
    // Without a record the link would be listed under its kernel kind, and a removal of all
    // product adapters would pass it by. The caller gets EIO whether or not the delete works.
    netlink_link l;
    if (netlink_link_by_name(name, l) == 0)
        netlink_link_del(l.index);
    return EIO;
}

uint32_t make_bridge(const std::string& hw_id)
{
    // A link that already has the bridge's name counts as the bridge, so a second call creates
    // nothing and answers 0.
    netlink_link l;
    if (netlink_link_by_name(netdev_bridge_link, l) == 0)
        return 0;
    int err = netlink_bridge_add(netdev_bridge_link);
    if (err == 0)
        return 0;
    log_printf("tap: %s: %s\n", netdev_bridge_link, netlink_error_text(err));
    // The netlink error is negative here; callers get it as a positive errno, -1 becoming 1.
    install_failed(hw_id, "SetupDiCallClassInstaller", uint32_t(-err));
    return uint32_t(-err);
}

bool is_tarnell(const std::string& component) { return component == tapdev_component_id; }

// The six values of the driver service, as the driver package would write
// them.
bool write_service_key()
{
    const struct {
        const char* name;
        uint32_t type;
        std::string data;
    } values[] = {
        {"DisplayName", REG_sz, tapdev_display_name},
        {"ErrorControl", REG_dword, reg_dword_data(1)},
        {"Group", REG_sz, "NDIS"},
        {"ImagePath", REG_expand_sz, "system32\\DRIVERS\\tarnell.sys"},
        {"Start", REG_dword, reg_dword_data(3)},
        {"Type", REG_dword, reg_dword_data(1)},
    };
    // Stops at the first value that cannot be written and keeps those before it; a later call
    // writes the whole set again.
    for (auto& v : values)
        if (!reg_set_value(reg_root::local_machine, tapdev_service_key, v.name, v.type, v.data)) {
            log_printf("reg: RegSetValueEx(%s) failed, %d\n", v.name, errno);
            return false;
        }
    return true;
}

void log_record(const netdev_rec& r)
{
    log_printf("tap: found new device\n");
    log_printf("tap:     guid %s\n", r.guid.c_str());
    log_printf("tap:     name %s\n", r.display_name.c_str());
    log_printf("tap:     desc %s\n", r.conn_name.c_str());
    log_printf("tap:   dev_id %s\n", r.device_id.c_str());
    log_printf("tap:    hw_id %s\n", r.component_id.c_str());
    log_printf("tap:     type %u\n", r.kind);
    log_printf("tap:   hidden %d\n", r.hidden);
    log_printf("tap:  enabled %d\n", r.enabled);
    log_printf("tap:  running %d\n", r.connected);
    log_printf("tap:   status %08x\n", r.dn_status);
    log_printf("tap:   errors %08x\n", r.dn_problem);
}

bool add_failed()
{
    log_printf("tap: add_tapdev() failed\n");
    return false;
}

// One device of the class: a link, a recorded product adapter, or both.
struct device {
    std::string kernel_name;
    // The record's component id or, for a link without a record, its kernel kind ("ethernet" when
    // that is empty). This is how del_tapdev tells product adapters from other links.
    std::string component_id;
    std::string guid; // of its record; empty without one
};

// Records come first and are listed even when their link is gone. With a record for tnl0 and links
// lo, eth0 and tnl0, the result is tnl0 with its GUID and eth0 with an empty one. If the links
// cannot be read, the records alone are returned.
std::vector<device> class_devices()
{
    std::vector<device> out;
    std::vector<netdev_device> records;
    netdev_devices(records);
    for (auto& r : records)
        out.push_back({r.kernel_name, r.component_id, r.guid});
    std::vector<netlink_link> links;
    if (netlink_links(links) == 0)
        for (auto& l : links) {
            bool recorded = false;
            for (auto& r : records)
                recorded = recorded || r.kernel_name == l.name;
            if (!recorded && !(l.flags & IFF_LOOPBACK))
                out.push_back({l.name, l.kind.empty() ? "ethernet" : l.kind, ""});
        }
    return out;
}

// Removes the device's link and its record; a record whose link is gone
// only loses the record.
bool remove_device(const device& d)
{
    // The link goes before the record: if the kernel refuses, the record survives and a later
    // removal still recognises the adapter as the product's. A link that vanished since the lookup
    // counts as removed.
    netlink_link l;
    if (netlink_link_by_name(d.kernel_name, l) == 0) {
        if (int err = netlink_link_del(l.index); err && !netlink_error_gone(err)) {
            log_printf("tap: SetupDiCallClassInstaller() failed, %s\n", netlink_error_text(err));
            return false;
        }
    }
    if (!d.guid.empty() && !reg_delete_key(reg_root::local_machine, netdev_driver_key(d.guid))) {
        log_printf("tap: SetupDiCallClassInstaller() failed, %d\n", errno);
        return false;
    }
    return true;
}

} // namespace

// Checks the request, then leaves the work to make_bridge or make_tap, chosen by hardware id.
// dev_name must merely be non-empty and inf_path just goes to the log; neither decides the link's
// name. The numbered steps are log text around that one call.
uint32_t install_device(const std::string& class_guid, const std::string& hw_id, const std::string& dev_name,
                        const std::string& inf_path)
{
    log_printf("DiInstallDevice query\n");
    log_printf("Collecting information...\n");
    if (strcasecmp(class_guid.c_str(), netdev_class_guid) != 0 || dev_name.empty()) {
        install_failed(hw_id, "SetupDiGetClassDevs", ERROR_INVALID_PARAMETER);
        log_printf("Done, %d\n", int(ERROR_INVALID_PARAMETER));
        return ERROR_INVALID_PARAMETER;
    }
    // The driver is the kernel's: the package file names only what a
    // Windows installation would read.
    log_printf("tap: setup information [%s]\n", inf_path.c_str());
    log_printf("Installing driver, step 1 ..\n");
    // The bridge id is compared without regard to case, while the TAP id below must match exactly.
    bool bridge = strcasecmp(hw_id.c_str(), bridge_miniport_id) == 0;
    if (bridge)
        log_printf("Installing driver, step 2 ..\n");
    log_printf("Installing driver, step 3 ..\n");
    uint32_t rc;
    if (bridge)
        rc = make_bridge(hw_id);
    else if (hw_id == tapdev_component_id)
        rc = make_tap(hw_id);
    else {
        install_failed(hw_id, "SetupDiBuildDriverInfoList", ERROR_INVALID_PARAMETER);
        rc = ERROR_INVALID_PARAMETER;
    }
    if (rc == 0) {
        log_printf("Installing driver, step 4 ..\n");
        log_printf("Installing driver, step 5 ..\n");
    }
    log_printf("Done, %d\n", int(rc));
    return rc;
}

// Tries the install at most twice. ERROR_FILE_NOT_FOUND alone leads to the second try, after the
// service key is written and modprobe has run.
bool install_tapdev_driver()
{
    std::string program = os_program_path();
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        log_printf("tap: GetModuleFileName(%s) ?!\n", program.c_str());
        return false;
    }
    std::string inf = program.substr(0, slash + 1) + "tardrv.inf";
    uint32_t rc = install_device(netdev_class_guid, tapdev_component_id, "NET", inf);
    if (rc == 0)
        return true;
    if (rc != ERROR_FILE_NOT_FOUND)
        return false;
    // No tun device: the module is not loaded.
    if (!write_service_key())
        return false;
    // Gives the log a defined value if run_command fails without setting it. A failed modprobe
    // does not end the attempt: the second install decides.
    int code = -1;
    if (!run_command({"modprobe", "tun"}, 30000, &code) || code != 0)
        log_printf("tap: modprobe tun failed, %d\n", code);
    return install_device(netdev_class_guid, tapdev_component_id, "NET", inf) == 0;
}

// Adapters are told apart by GUID, not by position or name. With A before and A, B, C after, where
// B is an ethernet link and C a product adapter, the answer is 2.
int find_new_tapdev(const std::vector<netdev_rec>& before, const std::vector<netdev_rec>& after)
{
    for (size_t i = 0; i < before.size(); ++i)
        log_printf("tap: find_new_tapdev: devs_org[%zu] -> [%s]\n", i, before[i].component_id.c_str());
    for (size_t i = 0; i < after.size(); ++i)
        log_printf("tap: find_new_tapdev: devs_new[%zu] -> [%s]\n", i, after[i].component_id.c_str());
    for (size_t i = 0; i < after.size(); ++i) {
        bool known = false;
        for (auto& b : before)
            known = known || b.guid == after[i].guid;
        if (!known && is_tarnell(after[i].component_id))
            return int(i);
    }
    return -1;
}

// Succeeds at once when an adapter of whatever component already has that connection name.
// Otherwise a failure up to and including the rename gives false; after it, failed settings are at
// most logged and the answer is true.
bool add_tapdev(const std::string& name)
{
    log_printf("tap: add_tapdev(%s)\n", name.c_str());
    // Must be read before the install, because the new adapter is found as the difference from
    // this list.
    std::vector<netdev_rec> before;
    if (!list_netdev_win32(before))
        return false;
    for (auto& r : before)
        if (r.conn_name == name) {
            log_printf("tap: existing tap found, internal name [%s]\n", r.display_name.c_str());
            return true;
        }
    log_printf("vpn: adding tap device [%s] ..\n", name.c_str());
    if (!install_tapdev_driver())
        return add_failed();

    std::vector<netdev_rec> after;
    int found = -1;
    // The loop ends at the first hit, and `found` is then an index into the list read in that same
    // pass, so `after` must not be refilled before the entry is copied.
    for (int poll = 0; poll < new_device_polls && found < 0; ++poll) {
        if (poll > 0)
            std::this_thread::sleep_for(new_device_pause);
        if (!list_netdev_win32(after)) {
            log_printf("tap: failed to re-list the devices\n");
            return add_failed();
        }
        found = find_new_tapdev(before, after);
    }
    if (found < 0) {
        log_printf("tap: no new devices of 'tarnell' hardware type\n");
        return add_failed();
    }
    if (after.size() != before.size() + 1)
        log_printf("tap: odd device count, was %zu, now %zu (?!)\n", before.size(), after.size());
    const netdev_rec dev = after[size_t(found)];
    log_record(dev);

    // set_mtu looks the adapter up by connection name, and dev.conn_name is the name from before
    // the rename, so this has to precede do_rename.
    set_mtu(dev.conn_name);
    if (!do_rename(dev.guid, name)) {
        log_printf("tap: do_rename() failed\n");
        // The new device has no connection of that name: remove it by its
        // kernel name.
        std::vector<device> all = class_devices();
        for (auto& d : all)
            if (d.kernel_name == dev.device_id)
                remove_device(d);
        return add_failed();
    }
    // From here on the adapter answers to the new name. `dev` is a copy that keeps the old
    // conn_name, so the later steps use `name`, the display name or the kernel name.
    set_tapdev(name, false);
    if (!win32_config_tapdev(dev.display_name))
        log_printf("tap: config_tapdef() failed\n");
    // Offload tuning of the host's TCP stack has no per-adapter switch here.
    log_printf("tap: netsh interface tcp set global autotuninglevel=normal\n");
    log_printf("tap: netsh interface tcp set global rss=enabled\n");
    // Receives the state ms_pacer had before it is switched off. Saved as "QoS.State", it tells
    // set_bridge_bindings whether to switch the scheduler on when the adapter joins a bridge.
    uint8_t qos = 0;
    rebind(dev.display_name, "ms_tcpip6", false);
    rebind(dev.display_name, "ms_pacer", false, &qos);
    rebind(dev.display_name, "vmware_bridge", false);
    resort_tapdev(dev.display_name);
    if (auto key = open_netdev_driver_key(dev.device_id))
        if (!reg_set_value(reg_root::local_machine, *key, "QoS.State", REG_dword, reg_dword_data(qos)))
            log_printf("tap: RegSetValueEx(%s) failed, %d\n", "QoS.State", errno);
    log_printf("tap: add_tapdev() ok\n");
    return true;
}

// A name is resolved to a kernel name, and devices are then matched by that alone. Without a name
// the component id decides, which also catches product records whose link is gone.
bool del_tapdev(const std::optional<std::string>& name)
{
    log_printf("tap: del_tapdev(%s)\n", name ? name->c_str() : " <all> ");
    std::string target;
    if (name) {
        netdev_rec r;
        if (!netdev_guid_by_desc(*name, r)) {
            log_printf("tap: unknown device\n");
            return false;
        }
        target = r.device_id;
    }
    int matches = 0, failures = 0;
    for (auto& d : class_devices()) {
        if (name ? d.kernel_name != target : !is_tarnell(d.component_id))
            continue;
        ++matches;
        if (!remove_device(d))
            ++failures;
    }
    log_printf("tap: del_tapdev() done, %d matches, %d removed\n", matches, matches - failures);
    // No match is a failure too. Three matches with one refusal log "3 matches, 2 removed" and
    // give false; the refusal does not stop the other removals.
    return matches > 0 && failures == 0;
}

bool win32_update_tapdev(const std::string& folder)
{
    log_printf("tap: win32_update_tapdev(%s) ..\n", folder.c_str());
    std::vector<netdev_rec> all;
    if (!list_netdev_win32(all))
        return false;
    bool ok = true;
    // Holds the adapters this call took down, so that one already disabled before stays disabled
    // afterwards.
    std::vector<std::string> disabled;
    for (auto& r : all) {
        if (!is_tarnell(r.component_id) || !r.enabled)
            continue;
        // The first refusal ends the loop, and the adapters already down are still brought back
        // below.
        if (!do_status(r.device_id, false)) {
            ok = false;
            break;
        }
        disabled.push_back(r.device_id);
    }
    if (ok) {
        // The driver is the kernel's tun module: there is no file to copy,
        // only the device to be there.
        log_printf("tap: %s/tarnell.sys not copied: the driver is the kernel's\n", folder.c_str());
        if (access("/dev/net/tun", R_OK | W_OK) != 0) {
            log_printf("tap: CopyFile() failed, %d\n", errno);
            ok = false;
        }
    }
    // Runs after a failure as well, or the adapters would stay down. Coming up through do_status
    // also applies a pending "NetworkAddress".
    for (auto& id : disabled)
        if (!do_status(id, true))
            ok = false;
    log_printf("tap: win32_update_tapdev(), rc %d\n", ok ? 1 : 0);
    return ok;
}

int clean_tapdev_connections()
{
    const std::string root = std::string("SYSTEM\\CurrentControlSet\\Control\\Network\\") + netdev_class_guid;
    std::vector<std::string> subkeys;
    if (!reg_enum_subkeys(reg_root::local_machine, root, subkeys))
        return -1;
    int count = 0;
    for (auto& sub : subkeys) {
        std::string key = root + "\\" + sub + "\\Connection";
        std::vector<reg_entry> values;
        if (!reg_enum_values(reg_root::local_machine, key, values))
            continue;
        std::string conn;
        for (auto& v : values)
            if (strcasecmp(v.name.c_str(), "Name") == 0 && v.type == REG_sz)
                conn = v.data;
        // A prefix test, so a connection name with a number or other text after the product's is
        // wiped as well.
        if (conn.compare(0, strlen(tapdev_conn_name), tapdev_conn_name) != 0)
            continue;
        log_printf("tap: clean [%s]\n", conn.c_str());
        ++count;
        // Every value of the record is to go, not just the name, working from the list read above.
        // The first refusal leaves the rest of this record, and the outer loop moves on to the
        // next.
        for (auto& v : values)
            if (!reg_delete_value(reg_root::local_machine, key, v.name))
                break;
    }
    return count;
}
