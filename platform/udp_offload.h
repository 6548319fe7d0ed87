#pragma once

// UDP segmentation offload on the engine's sockets. Sending, a run of
// datagrams to one address that all have one size (the last may be shorter)
// leaves as one buffer with UDP_SEGMENT, which the kernel cuts into
// datagrams as late as it can, so the stack's per-datagram work (socket
// buffer, route, queueing) is paid once per run. Receiving, a socket with
// UDP_GRO set is handed such runs whole, with their segment size, and the
// caller cuts them. Both need kernel support, probed once.

#include "platform/socket.h"

#include <cstddef>
#include <cstdint>

struct udp_offload_support {
    bool gso = false; // UDP_SEGMENT on send
    bool gro = false; // UDP_GRO on receive
};

// What this kernel offers, probed on a scratch socket on the first call.
udp_offload_support udp_offload_probe();

// Asks the kernel to hand over coalesced runs of datagrams (UDP_GRO).
int sk_set_udp_gro(int fd, bool on);

// A run holds at most this many datagrams (the kernel's own limit) and
// at most udp_run_bytes bytes.
constexpr int udp_run_max = 64;
constexpr size_t udp_run_bytes = 65507;

// Sends n datagrams, joining runs of equal size (at most max_seg) to one
// address into one UDP_SEGMENT message each, all with one sendmmsg. Returns how many
// datagrams the system took (whole runs, stopping at the first run that
// failed), or -1 with err set when none.
int sk_send_segments(int fd, const sk_dgram* d, int n, uint32_t max_seg, int& err);

// Receives up to n buffers (recvmmsg) from a socket with UDP_GRO set; seg[i]
// is the segment size of buffer i when it holds a coalesced run, else 0.
// Return and err as sk_recv_batch.
int sk_recv_segments(int fd, sk_dgram* d, uint16_t* seg, int n, int& err);
