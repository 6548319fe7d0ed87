#pragma once

// Thin helpers over BSD sockets, so that the rest of the program never calls
// the socket API itself.
//
// Addresses are IPv4 in host byte order with a host-order port. Every socket
// made here is close-on-exec; every send uses MSG_NOSIGNAL, so a peer that
// went away gives EPIPE instead of killing the process. Functions that can
// fail return 0 or a positive errno value; would-block is reported as an
// error value that sk_would_block() recognises. A descriptor is any int >= 0.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr uint32_t ip4_loopback = 0x7f000001;

// A new IPv4 stream socket, non-blocking.
int sk_tcp_create(int& fd);
// A connected pair of Unix-domain stream sockets, both non-blocking.
int sk_pair(int fds[2]);

int sk_unblock(int fd);
int sk_bind(int fd, uint32_t ip, uint16_t port);
int sk_listen(int fd, int backlog);
// Starts a connect. On a non-blocking socket a connect that is still in
// progress returns 0 as well: the event loop reports how it ends.
int sk_connect(int fd, uint32_t ip, uint16_t port);
// Accepts one pending connection as a non-blocking, close-on-exec socket.
int sk_accept(int listen_fd, int& fd);
// The same, with the peer's IPv4 address and port (0 for a peer of
// another family).
int sk_accept(int listen_fd, int& fd, uint32_t& ip, uint16_t& port);
int sk_getsockname(int fd, uint32_t& ip, uint16_t& port);
int sk_set_sndbuf(int fd, int size);
int sk_set_rcvbuf(int fd, int size);

// Reads and clears the socket's pending error (SO_ERROR); 0 when there is
// none or fd is not a socket.
int sk_error(int fd);

// Bytes moved, or -1 with err set. Interrupted calls are repeated.
ssize_t sk_send(int fd, const void* data, size_t size, int& err);
ssize_t sk_recv(int fd, void* data, size_t size, int& err);

bool sk_would_block(int err);

// ---- Datagrams --------------------------------------------------------------

// A new IPv4 UDP socket, non-blocking.
int sk_udp_create(int& fd);
// A new raw IPv4 ICMP socket, non-blocking (needs CAP_NET_RAW).
int sk_icmp_create(int& fd);
// Buffer sizes that may pass the system's limits (SO_RCVBUFFORCE and
// SO_SNDBUFFORCE, which need CAP_NET_ADMIN); without the privilege the
// ordinary options are tried, which the system caps.
int sk_force_rcvbuf(int fd, int size);
int sk_force_sndbuf(int fd, int size);
// The TTL of the IPv4 packets the socket sends.
int sk_set_ttl(int fd, int ttl);
int sk_get_ttl(int fd, int& ttl);
// The interface (by its IPv4 address, host order) that multicast sends leave on.
int sk_set_multicast_if(int fd, uint32_t ip);
int sk_set_reuseaddr(int fd, bool on);

// One datagram of a batch: where its bytes are (`cap` bytes of room when
// receiving), how many there are, and the peer's address.
struct sk_dgram {
    uint8_t* data;
    uint32_t cap;
    uint32_t len;
    uint32_t ip;
    uint16_t port;
};

// The batches hold at most this many datagrams.
constexpr int sk_batch_max = 64;

// Receives up to n datagrams (recvmmsg) without waiting; a datagram longer
// than its room arrives cut. Returns how many arrived; 0 with err set to a
// would-block value when none waited; -1 with err set on a failure.
int sk_recv_batch(int fd, sk_dgram* d, int n, int& err);
// Sends up to n datagrams (sendmmsg); returns how many the system took
// (stopping at the first that failed), or -1 with err set when none.
int sk_send_batch(int fd, const sk_dgram* d, int n, int& err);
// One datagram from the socket, with its sender.
ssize_t sk_recvfrom(int fd, void* data, size_t size, uint32_t& ip, uint16_t& port, int& err);
ssize_t sk_sendto(int fd, const void* data, size_t size, uint32_t ip, uint16_t port, int& err);
// One datagram that leaves with its own TTL (IP_TTL ancillary data, so the
// socket's TTL stays for everything else); ttl 0 keeps the socket's.
ssize_t sk_sendto_ttl(int fd, const void* data, size_t size, uint32_t ip, uint16_t port, uint8_t ttl, int& err);
void sk_close(int fd);
