/*
 * Packs outgoing datagrams into segmented messages and unpacks the kernel's segment sizes on
 * receive. The sender walks the caller's array once, groups neighbours into runs, builds one
 * message header per run over arrays on its own stack, and turns the number of messages sent back
 * into a number of datagrams. The receiver offers one buffer per message and reads the segment
 * size from the control data. Neither call waits for the socket; a call interrupted by a signal is
 * repeated.
 */
#include "platform/udp_offload.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Setting an option is the whole test: a kernel that doesn't know it refuses, and no datagram is
// sent. Without a socket both flags stay false.
udp_offload_support probe()
{
    udp_offload_support s;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return s;
    int seg = 1400;
    s.gso = ::setsockopt(fd, SOL_UDP, UDP_SEGMENT, &seg, sizeof seg) == 0;
    int on = 1;
    s.gro = ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
    ::close(fd);
    return s;
}

// A cmsg buffer for one 16-bit UDP option.
union seg_cmsg {
    // The union gives the byte buffer the alignment of a cmsghdr, which the CMSG macros rely on.
    char buf[CMSG_SPACE(sizeof(uint16_t))];
    cmsghdr align;
};

// The receive side: the kernel writes its segment size as an int.
union gro_cmsg {
    char buf[CMSG_SPACE(sizeof(int))];
    cmsghdr align;
};

} // namespace

udp_offload_support udp_offload_probe()
{
    // Initialised once even when several threads make the first call; later calls reuse the same
    // answer.
    static const udp_offload_support s = probe();
    return s;
}

int sk_set_udp_gro(int fd, bool on)
{
    int v = on ? 1 : 0;
    return ::setsockopt(fd, SOL_UDP, UDP_GRO, &v, sizeof v) == 0 ? 0 : errno;
}

int sk_send_segments(int fd, const sk_dgram* d, int n, uint32_t max_seg, int& err)
{
    if (n > sk_batch_max)
        n = sk_batch_max;
    mmsghdr msgs[sk_batch_max];
    iovec iov[sk_batch_max];
    sockaddr_in addr[sk_batch_max];
    seg_cmsg cm[sk_batch_max];
    int runs_len[sk_batch_max];
    int runs = 0;
    // With lengths 1200, 1200, 500, 1200 to one address, the 500 joins the first run and ends it,
    // so the runs are 3 and 1. At 1200 bytes each, the byte bound stops a run at 54 datagrams
    // (64800). An empty datagram always travels alone.
    for (int i = 0; i < n;) {
        const uint32_t size = d[i].len;
        int k = 1;
        size_t total = size;
        // A run goes on while the next datagram has the run's size (or is
        // shorter and ends it) and the run stays within the kernel's bounds.
        while (size <= max_seg && i + k < n && k < udp_run_max && d[i + k].ip == d[i].ip && d[i + k].port == d[i].port &&
               d[i + k - 1].len == size && d[i + k].len <= size && d[i + k].len > 0 &&
               total + d[i + k].len <= udp_run_bytes) {
            total += d[i + k].len;
            ++k;
        }
        // Entries keep the datagram's index, not the run's, so a run's buffers lie side by side
        // from iov[i].
        for (int j = 0; j < k; ++j)
            iov[i + j] = {d[i + j].data, d[i + j].len};
        addr[runs] = {};
        addr[runs].sin_family = AF_INET;
        addr[runs].sin_addr.s_addr = htonl(d[i].ip);
        addr[runs].sin_port = htons(d[i].port);
        msghdr& h = msgs[runs].msg_hdr;
        h = {};
        h.msg_name = &addr[runs];
        h.msg_namelen = sizeof addr[runs];
        h.msg_iov = &iov[i];
        h.msg_iovlen = static_cast<size_t>(k);
        if (k > 1) {
            h.msg_control = cm[runs].buf;
            h.msg_controllen = sizeof cm[runs].buf;
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            // Fits 16 bits: a run of two or more is within udp_run_bytes, so its size is below
            // 65536.
            const auto s16 = static_cast<uint16_t>(size);
            std::memcpy(CMSG_DATA(c), &s16, sizeof s16);
        }
        msgs[runs].msg_len = 0;
        runs_len[runs++] = k;
        i += k;
    }
    int sent;
    do
        sent = ::sendmmsg(fd, msgs, static_cast<unsigned>(runs), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        err = errno;
        return -1;
    }
    err = 0;
    int datagrams = 0;
    // Counts only whole runs: with runs of 3 and 1 and one message sent, the result is 3.
    for (int r = 0; r < sent; ++r)
        datagrams += runs_len[r];
    return datagrams;
}

int sk_recv_segments(int fd, sk_dgram* d, uint16_t* seg, int n, int& err)
{
    if (n > sk_batch_max)
        n = sk_batch_max;
    mmsghdr msgs[sk_batch_max];
    iovec iov[sk_batch_max];
    sockaddr_in from[sk_batch_max];
    gro_cmsg cm[sk_batch_max];
    for (int i = 0; i < n; ++i) {
        iov[i] = {d[i].data, d[i].cap};
        msghdr& h = msgs[i].msg_hdr;
        h = {};
        h.msg_name = &from[i];
        h.msg_namelen = sizeof from[i];
        h.msg_iov = &iov[i];
        h.msg_iovlen = 1;
        h.msg_control = cm[i].buf;
        // The kernel replaces this with the length it used, so it must be set anew for each call.
        h.msg_controllen = sizeof cm[i].buf;
        msgs[i].msg_len = 0;
    }
    int got;
    do
        got = ::recvmmsg(fd, msgs, static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        err = errno;
        // An empty queue gives 0, with err still holding the would-block code.
        return sk_would_block(err) ? 0 : -1;
    }
    for (int i = 0; i < got; ++i) {
        d[i].len = msgs[i].msg_len;
        d[i].ip = ntohl(from[i].sin_addr.s_addr);
        d[i].port = ntohs(from[i].sin_port);
        seg[i] = 0;
        msghdr& h = msgs[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
                int v = 0;
                std::memcpy(&v, CMSG_DATA(c), sizeof v);
                if (v > 0 && v < 65536)
                    seg[i] = static_cast<uint16_t>(v);
            }
        }
    }
    err = 0;
    return got;
}
