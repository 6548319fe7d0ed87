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

// Opens the device for the TAP link `kernel_name`. Returns 0 and sets `fd`,
// or the errno of the open or of the attach (ENOENT: no /dev/net/tun).
int tap_open(const std::string& kernel_name, int& fd);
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
