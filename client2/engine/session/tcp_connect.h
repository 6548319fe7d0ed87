#pragma once

// Starts a TCP connection for the control connection: a non-blocking IPv4
// socket, bound to the given local address and port when either is set,
// whose connect is under way. The loop reports its end to the pipe's user
// (on_io_ready, or on_io_error "hmm"). Addresses and ports in host order.

#include <cstdint>

class evl;
class tcp_pipe;

// Null when the socket cannot be made or the connect fails at once; a bind
// that fails is logged and ignored. `sock` gets the socket, which the
// returned pipe owns.
tcp_pipe* tcp_connect(uint32_t bind_addr, uint16_t bind_port, uint32_t addr, uint16_t port, int& sock, evl& loop);
