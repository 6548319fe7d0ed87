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
void sk_close(int fd);
