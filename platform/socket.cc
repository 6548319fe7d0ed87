/*
 * Thin wrappers over the Linux IPv4 socket calls, with addresses and ports in host byte order on
 * the caller's side. Set-up calls return 0 or an errno value, while transfers return a count and
 * put the errno value in `err`. The sockets created or accepted here are non-blocking and
 * close-on-exec, and the transfer calls retry when a signal interrupts them. The batch calls share
 * batch_records, which lays out what recvmmsg and sendmmsg need.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in make_addr(uint32_t ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// errno is read only after a failure, since a successful call may leave an old value in it.
int result(int rc) { return rc == 0 ? 0 : errno; }

} // namespace

int sk_tcp_create(int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return fd >= 0 ? 0 : errno;
}

int sk_pair(int fds[2])
{
    return result(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds));
}

int sk_unblock(int fd)
{
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0)
        return errno;
    // Already non-blocking, so the second system call is spared; otherwise the other flags are
    // kept by adding to `fl`.
    if (fl & O_NONBLOCK)
        return 0;
    return ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 ? 0 : errno;
}

int sk_bind(int fd, uint32_t ip, uint16_t port)
{
    sockaddr_in a = make_addr(ip, port);
    return result(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

int sk_listen(int fd, int backlog) { return result(::listen(fd, backlog)); }

int sk_connect(int fd, uint32_t ip, uint16_t port)
{
    sockaddr_in a = make_addr(ip, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return 0;
    // A non-blocking connect normally ends in EINPROGRESS, so 0 means connected or still under
    // way. The outcome is known once the socket turns writable, and sk_error() then gives it.
    return errno == EINPROGRESS ? 0 : errno;
}

int sk_accept(int listen_fd, int& fd)
{
    do {
        // On Linux an accepted socket does not take over the listener's non-blocking flag, so both
        // flags are asked for here.
        fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? 0 : errno;
}

int sk_accept(int listen_fd, int& fd, uint32_t& ip, uint16_t& port)
{
    sockaddr_storage a{};
    socklen_t len;
    do {
        // accept4 overwrites the length, so it is set again before each try.
        len = sizeof a;
        fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // A peer that is not IPv4, such as one on a Unix socket, is reported as address 0 and port 0.
    ip = 0;
    port = 0;
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ip = ntohl(in->sin_addr.s_addr);
        port = ntohs(in->sin_port);
    }
    return 0;
}

// Gives the local end; after a bind to port 0 this is how to learn the port the system chose.
int sk_getsockname(int fd, uint32_t& ip, uint16_t& port)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return errno;
    ip = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return 0;
}

int sk_set_sndbuf(int fd, int size) { return result(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size)); }
int sk_set_rcvbuf(int fd, int size) { return result(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size)); }

int sk_error(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a pending error is reported once and a second call gives
    // 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return 0;
    return err;
}

ssize_t sk_send(int fd, const void* data, size_t size, int& err)
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process. The count may be smaller than `size`; the caller sends the rest.
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

ssize_t sk_recv(int fd, void* data, size_t size, int& err)
{
    ssize_t n;
    do {
        // On a stream, 0 with `err` 0 means that the peer has finished sending (or that `size` was
        // 0); an empty but open connection gives -1 and an error that sk_would_block() recognises.
        n = ::recv(fd, data, size, 0);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

bool sk_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

void sk_close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int sk_udp_create(int& fd)
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // On failure `fd` keeps its old value, unlike in sk_tcp_create(), which stores -1.
    if (s < 0)
        return errno;
    fd = s;
    return 0;
}

int sk_icmp_create(int& fd)
{
    // A raw socket needs CAP_NET_RAW, else this fails with EPERM. What is received on it starts
    // with the IP header, ahead of the ICMP message.
    int s = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return errno;
    fd = s;
    return 0;
}

namespace {

// The forced option may go beyond the system-wide limit but needs CAP_NET_ADMIN. Without it the
// plain option is used, which the kernel silently caps, so 0 does not promise the full size.
int force_buf(int fd, int forced, int plain, int size)
{
    if (::setsockopt(fd, SOL_SOCKET, forced, &size, sizeof size) == 0)
        return 0;
    return result(::setsockopt(fd, SOL_SOCKET, plain, &size, sizeof size));
}

} // namespace

int sk_force_rcvbuf(int fd, int size) { return force_buf(fd, SO_RCVBUFFORCE, SO_RCVBUF, size); }
int sk_force_sndbuf(int fd, int size) { return force_buf(fd, SO_SNDBUFFORCE, SO_SNDBUF, size); }
int sk_set_ttl(int fd, int ttl) { return result(::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl)); }

int sk_get_ttl(int fd, int& ttl)
{
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(fd, IPPROTO_IP, IP_TTL, &v, &len) != 0)
        return errno;
    ttl = v;
    return 0;
}

int sk_set_multicast_if(int fd, uint32_t ip)
{
    // Address 0 (INADDR_ANY) hands the choice of interface back to the system.
    in_addr a{htonl(ip)};
    return result(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a));
}

int sk_set_reuseaddr(int fd, bool on)
{
    int v = on ? 1 : 0;
    return result(::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v));
}

namespace {

// The system's records of one batch, on the caller's stack: one buffer and
// one address per datagram. Sending, the addresses are filled in from the
// batch; receiving, the system fills them.
struct batch_records {
    // `n` must not exceed sk_batch_max, which both callers ensure. The headers point into this
    // object's own arrays, so it has to stay in place until the system call is done; a copy would
    // still point at the original.
    batch_records(const sk_dgram* d, int n, bool sending)
    {
        for (int i = 0; i < n; ++i) {
            // `len` is the size of the data to send, `cap` the room in a buffer to receive into;
            // sk_recv_batch() sets `len` afterwards.
            iov[i] = {d[i].data, sending ? d[i].len : d[i].cap};
            if (sending)
                addr[i] = make_addr(d[i].ip, d[i].port);
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &addr[i];
            msgs[i].msg_hdr.msg_namelen = sizeof addr[i];
        }
    }
    mmsghdr msgs[sk_batch_max];
    iovec iov[sk_batch_max];
    sockaddr_in addr[sk_batch_max];
};

} // namespace

int sk_recv_batch(int fd, sk_dgram* d, int n, int& err)
{
    if (n > sk_batch_max)
        n = sk_batch_max;
    batch_records r(d, n, false);
    mmsghdr* msgs = r.msgs;
    const sockaddr_in* from = r.addr;
    int got;
    do
        got = ::recvmmsg(fd, msgs, static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        err = errno;
        // Nothing waiting is no failure: the result is 0, with `err` still telling that the call
        // would have blocked.
        return sk_would_block(err) ? 0 : -1;
    }
    for (int i = 0; i < got; ++i) {
        d[i].len = msgs[i].msg_len;
        d[i].ip = ntohl(from[i].sin_addr.s_addr);
        d[i].port = ntohs(from[i].sin_port);
    }
    err = 0;
    return got;
}

int sk_send_batch(int fd, const sk_dgram* d, int n, int& err)
{
    if (n > sk_batch_max)
        n = sk_batch_max;
    batch_records r(d, n, true);
    mmsghdr* msgs = r.msgs;
    int sent;
    // An error is returned only when the first datagram fails. If 3 of 8 went out before a failure
    // the result is 3, and the caller goes on from the fourth. Unlike in sk_recv_batch(), a full
    // send buffer gives -1.
    do
        sent = ::sendmmsg(fd, msgs, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        err = errno;
        return -1;
    }
    err = 0;
    return sent;
}

ssize_t sk_recvfrom(int fd, void* data, size_t size, uint32_t& ip, uint16_t& port, int& err)
{
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n;
    do
        n = ::recvfrom(fd, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        err = errno;
        return -1;
    }
    // Set only when a datagram arrived. A result of 0 is a valid empty datagram, not an end of
    // stream.
    ip = ntohl(from.sin_addr.s_addr);
    port = ntohs(from.sin_port);
    err = 0;
    return n;
}

ssize_t sk_sendto(int fd, const void* data, size_t size, uint32_t ip, uint16_t port, int& err)
{
    sockaddr_in to = make_addr(ip, port);
    ssize_t n;
    do
        n = ::sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        err = errno;
        return -1;
    }
    err = 0;
    return n;
}

ssize_t sk_sendto_ttl(int fd, const void* data, size_t size, uint32_t ip, uint16_t port, uint8_t ttl, int& err)
{
    // 0 stands for the socket's own TTL. Any other value travels as a control message with this
    // one datagram, so the socket's setting stays as it is for other senders.
    if (ttl == 0)
        return sk_sendto(fd, data, size, ip, port, err);
    sockaddr_in to = make_addr(ip, port);
    iovec iov{const_cast<void*>(data), size};
    // CMSG_SPACE counts the padding after the value and CMSG_LEN does not: on a 64-bit system 24
    // bytes are reserved, while cmsg_len is 20.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_name = &to;
    m.msg_namelen = sizeof to;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    // Needs msg_control and msg_controllen set already, as it finds the header through them and
    // gives null when the space is too small.
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_TTL;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    // The kernel expects an int here, so the single byte is widened before it is copied.
    int v = ttl;
    memcpy(CMSG_DATA(c), &v, sizeof v);
    ssize_t n;
    do
        n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        err = errno;
        return -1;
    }
    err = 0;
    return n;
}
