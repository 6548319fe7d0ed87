#include "tap_ns.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/msec.h"

netdev_device tap_ns::add_quiet_tap(const std::string& conn, bool ipv6)
{
    netdev_device d = add_tap("tnl0", conn);
    if (!ipv6) {
        EXPECT_EQ(ns.run({"sysctl", "-q", "-w", "net.ipv6.conf.tnl0.disable_ipv6=1"}), 0);
    }
    EXPECT_TRUE(ns.ip({"link", "set", "tnl0", "up"}));
    return d;
}

bool tap_ns::turn_until(evl& loop, const std::function<bool()>& done)
{
    int64_t end = msec_now() + 10000;
    while (!done()) {
        if (msec_now() > end)
            return false;
        loop.run_once(50);
    }
    return true;
}

void tap_ns::with_adapter(const std::function<void(evl&, tap_win32&, tap_recorder&)>& body, bool reset_vdhcp)
{
    in([&] {
        evl loop;
        ASSERT_TRUE(loop.init());
        tap_recorder rec;
        tap_win32 tap("Tarnell", reset_vdhcp, loop);
        ASSERT_TRUE(tap.init(&rec));
        body(loop, tap, rec);
    });
}

packet_socket::packet_socket(const std::string& dev)
{
    index_ = int(if_nametoindex(dev.c_str()));
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(test_ether_type));
    if (fd_ < 0 || index_ == 0)
        return;
    sockaddr_ll sa = {};
    sa.sll_family = AF_PACKET;
    sa.sll_protocol = htons(test_ether_type);
    sa.sll_ifindex = index_;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

packet_socket::~packet_socket()
{
    if (fd_ >= 0)
        close(fd_);
}

bool packet_socket::send(const std::string& frame)
{
    return ::send(fd_, frame.data(), frame.size(), 0) == ssize_t(frame.size());
}

std::string packet_socket::receive(int timeout_ms)
{
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1)
        return {};
    std::string buf(65536, '\0');
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? size_t(n) : 0);
    return buf;
}

std::string test_frame(uint32_t len, uint8_t n, const uint8_t src[6])
{
    std::string f(len, char(n));
    std::memset(f.data(), 0xFF, 6);
    std::memcpy(f.data() + 6, src, 6);
    f[12] = char(test_ether_type >> 8);
    f[13] = char(test_ether_type & 0xFF);
    return f;
}
