/*
 * Opens the TAP device that belongs to a connection name, passes frames between it and the user's
 * callback, and applies the MAC, carrier and DHCP controls. init resolves the name to a GUID and a
 * kernel link, opens the descriptor, reads the link's state and starts the frame pump; shut undoes
 * this for close, the destructor and a failed start. A non-negative fd_ means open, and most
 * controls do nothing without it. The GUID outlives a close, so release can still find the adapter
 * afterwards.
 */
#include "tapdev2/tap_win32.h"

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/text_forms.h"
#include "netdev/adapter_query.h"
#include "netdev/dhcp_table.h"
#include "netdev/netdev_list.h"
#include "netdev/tap_registry.h"
#include "netdev/tap_state.h"
#include "netlib2/mac.h"
#include "platform/os_version.h"
#include "platform/tap.h"
#include "tapdev2/tap_config_job.h"

namespace {

// The design's device path; only logged, the device here is the TAP link.
std::string device_path(const std::string& bare_guid) { return "\\\\.\\TarnellTap." + bare_guid; }

// Whether closing the adapter turns its DHCP answers off: on every system
// but Windows 10 workstations before build 14393, which kept them.
bool close_resets_dhcp()
{
    // Workstation build 10240 gives false and 14393 gives true; other product types of major
    // version 10 give true at any build, and a major version below 10 gives false.
    os_version_info os;
    os_version_get(os);
    return os.major > 10 || (os.major == 10 && !(os.product_type == OSV_workstation && os.build < 14393));
}

} // namespace

tap_win32::tap_win32(const std::string& name, bool reset_vdhcp, evl& loop)
    : evl_cb(loop), name_(name), reset_vdhcp_(reset_vdhcp), io_(*this, loop)
{
    log_printf("tap: new tap: %s\n", name.c_str());
}

tap_win32::~tap_win32()
{
    log_printf("tap: tap destroy\n");
    log_printf("tap: tap close [%d]:[%s]\n", fd_, name_.c_str());
    // shut may still detach a running configuration, so the detached jobs are cleared only after
    // it.
    if (fd_ >= 0)
        shut();
    // Detached jobs have been told to stop; their threads end within a pass.
    detached_.clear();
}

bool tap_win32::init(tapdev_cb* cb)
{
    // Only the callback changes on an open adapter: the pump keeps running, and dead_ keeps its
    // value.
    if (fd_ >= 0) {
        log_printf("tap: re-attaching to a different callback [%s]\n", name_.c_str());
        cb_ = cb;
        return true;
    }
    log_printf("tap: init(), devName [%s]\n", name_.c_str());
    netdev_rec rec;
    if (!netdev_guid_by_desc(name_, rec)) {
        log_printf("tap: netdev_guid_by_desc() failed\n");
        return false;
    }
    // The size test comes first because front and back need a non-empty string. The braces are
    // stripped below for the logged path, while guid_ keeps them for the later lookups.
    if (rec.guid.size() < 2 || rec.guid.front() != '{' || rec.guid.back() != '}') {
        log_printf("tap: malformed device guid [%s]\n", rec.guid.c_str());
        return false;
    }
    guid_ = rec.guid;
    kernel_name_ = rec.device_id;
    const std::string path = device_path(guid_.substr(1, guid_.size() - 2));

    int fd = -1;
    // With offloads one TCP stream costs a read and a write per 64 KiB
    // rather than per segment (tap_frame_io.h).
    if (int err = tap_open(kernel_name_, fd, true)) {
        if (err == ENOENT)
            log_printf("tap: no /dev/net/tun: the kernel's tun driver is missing\n");
        log_printf("tap: CreateFile(%s) failed %08x (%s: %s)\n", path.c_str(), unsigned(err), kernel_name_.c_str(),
                   strerror(err));
        return false;
    }
    tap_link_info info;
    int step = 11, err = tap_link_get(kernel_name_, info);
    netdev_dhcp vdhcp;
    if (err == 0) {
        // A device nobody gave DHCP settings yet answers with zeros.
        step = 12;
        netdev_dhcp_get(guid_, vdhcp);
    }
    if (err) {
        log_printf("tap: DeviceIoControl(%s, %d) failed %d\n", path.c_str(), step, err);
        // The descriptor is still a local here and fd_ is unset, so it is closed directly; after
        // the assignment below, failures go through shut instead.
        tap_close(fd);
        return false;
    }
    if (info.mtu != tapdev_mtu)
        set_mtu(name_);
    log_printf("tap: devName %s\n", name_.c_str());
    log_printf("tap:   fileName  : %s\n", path.c_str());
    log_printf("tap:   mac       : %s\n", mac_to_text(info.mac).c_str());
    log_printf("tap:   queueSize : %u\n", info.txqlen);
    log_printf("tap:   linkSpeed : %u\n", 0u);
    log_printf("tap:   linkMtu   : %u\n", info.mtu);
    log_printf("tap:   linkState : %u\n", info.carrier ? 1u : 0u);
    log_printf("tap:   vdhcp     : %u\n", vdhcp.enabled ? 1u : 0u);
    log_printf("tap:   vdhcp.srv : %s\n", ip4_to_text(vdhcp.server).c_str());
    log_printf("tap:   vdhcp.cli : %s / %s\n", ip4_to_text(vdhcp.address).c_str(), ip4_to_text(vdhcp.mask).c_str());
    log_printf("tap:   vdhcp.sec : %u\n", vdhcp.lease);

    // fd_ has to be set before set_dhcp, which returns at once on a closed adapter, and cb_ before
    // the pump starts, so that the first frame has a receiver. Clearing dead_ allows one new
    // on_tap_close.
    fd_ = fd;
    std::memcpy(mac_, info.mac, 6);
    cb_ = cb;
    dead_ = false;
    // Writes back the settings read above with the answers switched off and without options; the
    // addresses and lease stay as they were.
    if (reset_vdhcp_)
        set_dhcp(false, vdhcp.server, vdhcp.address, vdhcp.mask, vdhcp.lease, nullptr, 0);
    if (int werr = io_.start(fd_, true)) {
        log_printf("tap: watch %s: %s\n", kernel_name_.c_str(), strerror(werr));
        shut();
        return false;
    }
    return true;
}

void tap_win32::close()
{
    log_printf("tap: tap close [%d]:[%s]\n", fd_, name_.c_str());
    if (fd_ >= 0)
        shut();
}

// Expects an open adapter. The DHCP reset must run while fd_ is still valid, or set_dhcp would
// ignore it, and the pump must stop before the descriptor it watches is closed. Dropping the
// pending request and the link_up_ timer keeps earlier work from acting on a later init.
void tap_win32::shut()
{
    if (cfg_)
        detach();
    if (close_resets_dhcp())
        set_dhcp(false, 0, 0, 0, 0, nullptr, 0);
    pending_ = false;
    io_.stop();
    loop().timer_cancel(link_up_);
    tap_close(fd_);
    fd_ = -1;
    cb_ = nullptr;
}

void tap_win32::release()
{
    // Never opened: no GUID to find the adapter by (an empty one would
    // match any adapter's name).
    if (released_ || guid_.empty())
        return;
    released_ = true;
    uint32_t index = 0;
    // An adapter that is not found only skips the flush. On a closed adapter the neighbours are
    // still flushed, but set_dhcp then does nothing.
    if (GetAdapterIndexByGuid(guid_, index))
        flush_arp_table(index);
    set_dhcp(false, 0, 0, 0, 0, nullptr, 0);
}

void tap_win32::write(const uint8_t* data, uint32_t len)
{
    if (fd_ >= 0)
        io_.write(data, len);
}

// Gives the copy that init took from the link, all zero before that.
void tap_win32::get_mac(uint8_t mac[6]) const { std::memcpy(mac, mac_, 6); }

bool tap_win32::set_mac(const uint8_t mac[6])
{
    // An open device takes the address through its descriptor. A closed one has it stored under
    // the connection name as twelve upper-case hex digits without separators, so the bytes 0x0A
    // and 0xFF become 0AFF.
    if (fd_ >= 0) {
        int err = tap_set_mac(fd_, mac);
        log_printf("tap: setMac(%s) = %d, %d\n", mac_to_text(mac).c_str(), err == 0 ? 1 : 0, err);
        return err == 0;
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += digits[mac[i] >> 4];
        text += digits[mac[i] & 15];
    }
    return win32_set_hw_tapdev(name_, text);
}

void tap_win32::set_dhcp(bool enable, uint32_t server, uint32_t client, uint32_t mask, uint32_t lease,
                         const uint8_t* options, uint32_t len)
{
    // The 20 header bytes count towards the limit, so 1580 bytes of options pass and 1581 are
    // refused, even on a closed adapter.
    if (!ASSERT(dhcp_control_max >= 20 + len))
        return;
    if (fd_ < 0)
        return;
    netdev_dhcp d;
    d.enabled = enable;
    d.server = server;
    d.address = client;
    d.mask = mask;
    d.lease = lease;
    // The options are binary; assigning them with an explicit length keeps any zero bytes inside.
    if (options && len)
        d.options.assign(reinterpret_cast<const char*>(options), len);
    netdev_dhcp_set(guid_, d);
    log_printf("tap: setDhcp(%d, %s, %s/%s) = %d, %d\n", enable ? 1 : 0, ip4_to_text(server).c_str(),
               ip4_to_text(client).c_str(), ip4_to_text(mask).c_str(), 1, 0);
}

void tap_win32::set_link_state(bool up)
{
    // A closed adapter ignores the request, and a failure is only logged, so callers learn of
    // neither.
    if (fd_ < 0)
        return;
    int err = tap_set_carrier(fd_, up);
    log_printf("tap: setLinkState(%s, %d) = %d, %d\n", name_.c_str(), up ? 1 : 0, err == 0 ? 1 : 0, err);
}

void tap_win32::on_frame(uint8_t* data, uint32_t len)
{
    if (cb_)
        cb_->on_frame(data, len);
}

void tap_win32::on_io_error(int err, bool reading)
{
    const char* op = reading ? "do_read" : "do_write";
    if (tap_error_is_close(err))
        log_printf("tap: %s driver-requested close\n", op);
    else
        log_printf("tap: %s() %d (%s)\n", reading ? "ReadFile" : "WriteFile", err, strerror(err));
    // A second error before the next init is logged but not reported again.
    if (dead_)
        return;
    // Set before the callback, which may close the adapter and call init again: setting it
    // afterwards would overwrite the cleared flag. The descriptor stays open until the user closes
    // it.
    dead_ = true;
    if (cb_)
        cb_->on_tap_close();
}

void tap_win32::on_timer(evl_timer& t)
{
    // Cancelled first, so one arming raises the carrier at most once.
    loop().timer_cancel(t);
    if (&t == &link_up_)
        set_link_state(true);
}
