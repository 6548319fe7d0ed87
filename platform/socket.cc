#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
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
    return errno == EINPROGRESS ? 0 : errno;
}

int sk_accept(int listen_fd, int& fd)
{
    do {
        fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? 0 : errno;
}

int sk_accept(int listen_fd, int& fd, uint32_t& ip, uint16_t& port)
{
    sockaddr_storage a{};
    socklen_t len;
    do {
        len = sizeof a;
        fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    ip = 0;
    port = 0;
    if (a.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ip = ntohl(in->sin_addr.s_addr);
        port = ntohs(in->sin_port);
    }
    return 0;
}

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
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return 0;
    return err;
}

ssize_t sk_send(int fd, const void* data, size_t size, int& err)
{
    ssize_t n;
    do {
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n;
}

ssize_t sk_recv(int fd, void* data, size_t size, int& err)
{
    ssize_t n;
    do {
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
