// Datagram batches on loopback: what one recvmmsg and one sendmmsg carry,
// a datagram longer than its room, and the socket options of the UDP and
// ICMP sockets.

#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

// A UDP socket bound to loopback for the length of a scope. Binding to port 0 lets the kernel
// choose a free port, which is then read back into port for the peer to send to. The checks are
// EXPECT because ASSERT cannot be used in a constructor.
struct udp {
    udp()
    {
        EXPECT_EQ(sk_udp_create(fd), 0);
        EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
        uint32_t ip = 0;
        sk_getsockname(fd, ip, port);
    }
    ~udp() { sk_close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

} // namespace

TEST(socket, a_batch_goes_in_one_call_and_comes_back_in_one)
{
    udp a, b;
    std::vector<std::vector<uint8_t>> out(70);
    std::vector<sk_dgram> d(70);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].assign(10 + i, uint8_t(i));
        // Each entry points into out, which must therefore stay unchanged until the sends are
        // done. Datagram i has 10 + i bytes, so its length identifies it on arrival.
        d[i] = {out[i].data(), 0, uint32_t(out[i].size()), ip4_loopback, b.port};
    }
    int err = 0;
    EXPECT_EQ(sk_send_batch(a.fd, d.data(), 70, err), sk_batch_max) << "a batch holds at most 64";
    // The first call stopped at 64 of 70, so the sender continues from entry 64 with the remaining
    // 6.
    EXPECT_EQ(sk_send_batch(a.fd, d.data() + 64, 6, err), 6);

    std::vector<std::vector<uint8_t>> in(sk_batch_max, std::vector<uint8_t>(40));
    std::vector<sk_dgram> r(sk_batch_max);
    for (int i = 0; i < sk_batch_max; ++i)
        r[size_t(i)] = {in[size_t(i)].data(), 40, 0, 0, 0};
    int got = sk_recv_batch(b.fd, r.data(), sk_batch_max, err);
    ASSERT_EQ(got, sk_batch_max);
    // Datagram 5 was sent with 10 + 5 = 15 bytes, so this also checks the order of arrival.
    EXPECT_EQ(r[5].len, 15u);
    EXPECT_EQ(r[5].ip, ip4_loopback);
    EXPECT_EQ(r[5].port, a.port);
    EXPECT_EQ(r[40].len, 40u) << "50 bytes into 40 bytes of room arrive cut";
    EXPECT_EQ(sk_recv_batch(b.fd, r.data(), sk_batch_max, err), 6);
    // An empty queue gives 0 rather than a negative result, and err tells that the call would have
    // blocked.
    EXPECT_EQ(sk_recv_batch(b.fd, r.data(), sk_batch_max, err), 0);
    EXPECT_TRUE(sk_would_block(err));
}

TEST(socket, udp_options_and_a_raw_icmp_socket)
{
    udp a;
    EXPECT_EQ(sk_set_ttl(a.fd, 128), 0);
    EXPECT_EQ(sk_force_rcvbuf(a.fd, 0x12D000), 0);
    EXPECT_EQ(sk_force_sndbuf(a.fd, 0x12D000), 0);
    int fd = -1;
    int err = sk_icmp_create(fd);
    // Without the privilege only the raw socket part is skipped; the UDP options above have been
    // checked by then.
    if (err == EPERM || err == EACCES)
        GTEST_SKIP() << "raw sockets need CAP_NET_RAW";
    ASSERT_EQ(err, 0);
    EXPECT_EQ(sk_bind(fd, 0, 0), 0);
    sk_close(fd);
}

namespace {

// The TTL that the next datagram on `fd` arrived with (IP_RECVTTL); -1 when
// none came.
int received_ttl(int fd)
{
    char buf[64];
    iovec iov{buf, sizeof buf};
    // The buffer is read through cmsghdr pointers, so it needs that type's alignment.
    alignas(cmsghdr) char control[64];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    if (recvmsg(fd, &m, MSG_DONTWAIT) < 0)
        return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            int v;
            // The value is copied out because CMSG_DATA is not guaranteed to be aligned for an
            // int.
            memcpy(&v, CMSG_DATA(c), sizeof v);
            return v;
        }
    return -1;
}

} // namespace

TEST(socket, a_datagram_takes_its_own_ttl_and_the_socket_keeps_its)
{
    udp a, b;
    int on = 1;
    // Without this option no TTL comes with a datagram and received_ttl gives -1.
    ASSERT_EQ(setsockopt(b.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on), 0);
    ASSERT_EQ(sk_set_ttl(a.fd, 128), 0);
    int err = 0;
    ASSERT_EQ(sk_sendto_ttl(a.fd, "probe", 5, ip4_loopback, b.port, 3, err), 5);
    ASSERT_EQ(sk_sendto_ttl(a.fd, "plain", 5, ip4_loopback, b.port, 0, err), 5);
    // Sent without a TTL argument after the one with 3, to show that 3 applied to its own datagram
    // only.
    ASSERT_EQ(sk_sendto(a.fd, "next", 4, ip4_loopback, b.port, err), 4);
    EXPECT_EQ(received_ttl(b.fd), 3);
    EXPECT_EQ(received_ttl(b.fd), 128) << "ttl 0 keeps the socket's";
    EXPECT_EQ(received_ttl(b.fd), 128);
    int ttl = 0;
    EXPECT_EQ(sk_get_ttl(a.fd, ttl), 0);
    EXPECT_EQ(ttl, 128);
}
