#pragma once

// The TAP device behind a product adapter: /dev/net/tun attached to an
// existing TAP link by its kernel name, Ethernet frames without a packet
// information header, non-blocking and close-on-exec. The loop thread that
// owns the descriptor reads and writes it; the kernel queues frames for the
// link in the device until they are read (the link's txqlen).
//
// Errors are positive errno values. A device opened on a thread that entered
// another network namespace stays attached to the link of that namespace.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The header in front of every frame on a device opened with offloads
// (the kernel's virtio-net header, 10 bytes, in host order): a frame may be
// a TCP segment of up to 64 KiB that its reader cuts into segments of
// `gso_size` payload bytes, or carry a checksum that its reader completes
// (`csum_start`, `csum_offset`); a writer may hand the kernel such a
// segment with its checksum left to complete.
struct tap_vnet_hdr {
    uint8_t flags = 0; // tap_vnet_needs_csum
    uint8_t gso_type = 0;
    uint16_t hdr_len = 0; // link, network and transport headers
    uint16_t gso_size = 0;
    uint16_t csum_start = 0;
    uint16_t csum_offset = 0;
};
static_assert(sizeof(tap_vnet_hdr) == 10);
constexpr uint8_t tap_vnet_needs_csum = 1;
constexpr uint8_t tap_gso_none = 0;
constexpr uint8_t tap_gso_tcp4 = 1;
constexpr uint8_t tap_gso_tcp6 = 4;
constexpr uint8_t tap_gso_ecn = 0x80;

// Opens the device for the TAP link `kernel_name`. Returns 0 and sets `fd`,
// or the errno of the open or of the attach (ENOENT: no /dev/net/tun). With
// `offload` every frame read or written starts with a tap_vnet_hdr, and the
// kernel hands the reader TCP segments of up to 64 KiB and frames whose
// checksum is left to complete, as a network card with these offloads
// would see them (where the kernel refuses the offloads, the header stays
// and the frames are plain).
int tap_open(const std::string& kernel_name, int& fd, bool offload = false);
void tap_close(int fd);

// Makes a persistent TAP link of that kernel name (the flags of tap_open,
// then TUNSETPERSIST), left down. 0, or the errno of the open (ENOENT: no
// /dev/net/tun) or of the ioctls (EBUSY: the name is taken).
int tap_create(const std::string& kernel_name);

// One frame each, retried on EINTR. A read returns the frame's full length
// even when only `size` bytes of it fit the buffer; -1 with `err` set on
// failure (EAGAIN: nothing to read, or the device cannot take the frame now).
ssize_t tap_read(int fd, void* buf, size_t size, int& err);
ssize_t tap_write(int fd, const void* data, size_t size, int& err);
// One frame written from two pieces (a header and the frame), in one call.
ssize_t tap_write2(int fd, const void* head, size_t head_size, const void* data, size_t size, int& err);

// How an I/O error ends the device: a "driver-requested close" is the
// kernel taking the link away (deleted, or the device detached).
bool tap_error_is_close(int err);

// What the kernel knows of the link (RTM_GETLINK and SIOCGIFTXQLEN).
struct tap_link_info {
    int ifindex = 0;
    uint8_t mac[6] = {};
    uint32_t mtu = 0;
    uint32_t txqlen = 0;
    bool carrier = false; // IFF_LOWER_UP
    bool up = false;      // IFF_UP
};
int tap_link_get(const std::string& kernel_name, tap_link_info& out);

// The link's MAC address (SIOCSIFHWADDR on the device; a TAP takes a new
// address while it is up) and its carrier (TUNSETCARRIER).
int tap_set_mac(int fd, const uint8_t mac[6]);
int tap_set_carrier(int fd, bool up);
