/*
 * Attaches to TAP links through /dev/net/tun, moves single frames over the descriptor and reads or
 * changes link settings. Opening and creating use the same attach request, which takes an existing
 * link or makes a new one, so both ask netlink about the name first: tap_open() needs the link to
 * exist, tap_create() needs it not to. The I/O, MAC and carrier functions work on the attached
 * descriptor, while tap_link_get() goes by name and needs no open device.
 */
#include "platform/tap.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/netlink.h"

namespace {

// <linux/if.h>'s IFF_LOWER_UP, which <net/if.h> leaves out: the carrier.
constexpr uint32_t iff_lower_up = 1u << 16;

bool fill_ifreq(ifreq& ifr, const std::string& name)
{
    std::memset(&ifr, 0, sizeof ifr);
    // At most 15 characters fit, as IFNAMSIZ is 16 and the last zero byte must remain to end the
    // name. With an empty name the kernel would choose one itself.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return false;
    std::memcpy(ifr.ifr_name, name.data(), name.size());
    return true;
}

} // namespace

// The kernel's header (<linux/virtio_net.h>, which C++ cannot include):
// flags, GSO type, then four 16-bit fields.
static_assert(offsetof(tap_vnet_hdr, hdr_len) == 2 && offsetof(tap_vnet_hdr, csum_offset) == 8);

int tap_open(const std::string& kernel_name, int& fd, bool offload)
{
    ifreq ifr;
    if (!fill_ifreq(ifr, kernel_name))
        return EINVAL;
    // TUNSETIFF makes a link of that name when there is none; only the
    // product's own (persistent) links are ours to open.
    netlink_link l;
    if (netlink_link_by_name(kernel_name, l) != 0)
        return ENODEV;
    int f = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return errno;
    ifr.ifr_flags = static_cast<short>(IFF_TAP | IFF_NO_PI | (offload ? IFF_VNET_HDR : 0));
    int hdr_size = sizeof(tap_vnet_hdr);
    if (::ioctl(f, TUNSETIFF, &ifr) != 0 || (offload && ::ioctl(f, TUNSETVNETHDRSZ, &hdr_size) != 0)) {
        // Saved at once, because close() may change errno.
        int err = errno;
        ::close(f);
        return err;
    }
    // An older kernel without some of them still gives the header.
    if (offload)
        ::ioctl(f, TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN);
    fd = f;
    return 0;
}

int tap_create(const std::string& kernel_name)
{
    ifreq ifr;
    if (!fill_ifreq(ifr, kernel_name))
        return EINVAL;
    // An existing link of that name would be attached, not made.
    netlink_link l;
    if (netlink_link_by_name(kernel_name, l) == 0)
        return EBUSY;
    int f = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (f < 0)
        return errno;
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    int err = 0;
    // Without TUNSETPERSIST the new link would vanish when the descriptor is closed below.
    if (::ioctl(f, TUNSETIFF, &ifr) != 0 || ::ioctl(f, TUNSETPERSIST, 1) != 0)
        err = errno;
    ::close(f);
    return err;
}

void tap_close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

ssize_t tap_read(int fd, void* buf, size_t size, int& err)
{
    ssize_t n;
    do {
        n = ::read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

ssize_t tap_write(int fd, const void* data, size_t size, int& err)
{
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

ssize_t tap_write2(int fd, const void* head, size_t head_size, const void* data, size_t size, int& err)
{
    // The device takes each write call as one frame, so the two pieces must go out in a single
    // writev(); two writes would make two frames.
    iovec v[2] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(data), size}};
    ssize_t n;
    do {
        n = ::writev(fd, v, 2);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

bool tap_error_is_close(int err)
{
    // Other errors, such as EAGAIN, do not count as the end of the device.
    return err == EBADFD || err == EIO || err == ENODEV || err == ENXIO;
}

int tap_link_get(const std::string& kernel_name, tap_link_info& out)
{
    netlink_link l;
    // A link that is gone gives ENODEV; other netlink failures are all reported as EIO.
    if (int err = netlink_link_by_name(kernel_name, l))
        return netlink_error_gone(err) ? ENODEV : EIO;
    tap_link_info info;
    info.ifindex = l.index;
    // An address of another length is not copied, and the MAC stays all zero.
    if (l.hwaddr.size() == 6)
        std::memcpy(info.mac, l.hwaddr.data(), 6);
    info.mtu = l.mtu;
    info.carrier = (l.flags & iff_lower_up) != 0;
    info.up = (l.flags & IFF_UP) != 0;
    ifreq ifr;
    // The ioctl needs some socket to be issued on. If this step fails, txqlen stays 0 and the call
    // still succeeds.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && fill_ifreq(ifr, kernel_name) && ::ioctl(s, SIOCGIFTXQLEN, &ifr) == 0)
        info.txqlen = uint32_t(ifr.ifr_qlen);
    if (s >= 0)
        ::close(s);
    // Reached only when the link was found, so a failed call leaves `out` untouched.
    out = info;
    return 0;
}

int tap_set_mac(int fd, const uint8_t mac[6])
{
    ifreq ifr;
    // No link name is filled in: the descriptor is already attached to its link.
    std::memset(&ifr, 0, sizeof ifr);
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
    return ::ioctl(fd, SIOCSIFHWADDR, &ifr) == 0 ? 0 : errno;
}

int tap_set_carrier(int fd, bool up)
{
    int on = up ? 1 : 0;
    return ::ioctl(fd, TUNSETCARRIER, &on) == 0 ? 0 : errno;
}
