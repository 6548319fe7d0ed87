/*
 * Finds the Ethernet links whose IPv4 address expires, and asks the DHCP server on such a link
 * whether it supplies a given option. dhcp_links_list joins two rtnetlink dumps, links first and
 * addresses second, into dhcp_link records that give dhcp_inform_option the name, address and MAC
 * it needs. That function broadcasts the packet from dhcp_build_inform and passes each datagram
 * from the server port to dhcp_parse_ack until one matches or time runs out. The transaction id
 * and the MAC tie an answer to its request, so builder and parser must agree on their offsets.
 */
#include "platform/dhcp_inform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint8_t cookie[4] = {99, 130, 83, 99};
constexpr size_t header_size = 236;
constexpr uint8_t opt_pad = 0, opt_end = 255, opt_msg_type = 53, opt_params = 55, opt_client_id = 61;
constexpr uint8_t msg_ack = 5, msg_inform = 8;

// The monotonic clock keeps the deadlines below unaffected when somebody sets the system time.
// Nanoseconds are cut down to whole milliseconds: 5 s and 250,999,999 ns give 5250.
int64_t inform_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One rtnetlink dump request; hands every answer message to fn.
template <class F>
bool rtnl_dump(int fd, uint16_t type, uint8_t family, uint32_t seq, F fn)
{
    struct {
        nlmsghdr h;
        rtgenmsg g;
    } req = {};
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = type;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = seq;
    req.g.rtgen_family = family;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // The buffer is read in place as nlmsghdr records, hence the alignment.
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        sockaddr_nl from = {};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Port id 0 is the kernel; a message from another process on the netlink bus is ignored.
        if (from.nl_pid != 0)
            continue;
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            // Both dumps share one socket, so a leftover message of the first must not be taken
            // for the second.
            if (h->nlmsg_seq != seq)
                continue;
            // A dump spans several messages and datagrams. NLMSG_DONE is the sole successful end;
            // a receive timeout, an empty read or NLMSG_ERROR makes the dump fail.
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            fn(h);
        }
    }
}

} // namespace

bool dhcp_links_list(std::vector<dhcp_link>& out)
{
    out.clear();
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    // Bounds each receive to two seconds, not the dump as a whole.
    timeval tv = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::map<int, dhcp_link> ether; // Ethernet links by index
    bool ok = rtnl_dump(fd, RTM_GETLINK, AF_UNSPEC, 1, [&](nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return;
        auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(h));
        if (ifi->ifi_type != ARPHRD_ETHER)
            return;
        dhcp_link l;
        l.index = ifi->ifi_index;
        int alen = static_cast<int>(IFLA_PAYLOAD(h));
        for (auto* a = IFLA_RTA(ifi); RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
            // The name is cut at the first zero byte or at the payload's end, whichever comes
            // first, so an unterminated attribute is not read past its end.
            if (a->rta_type == IFLA_IFNAME)
                l.name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)),
                                                                              RTA_PAYLOAD(a)));
            else if (a->rta_type == IFLA_ADDRESS && RTA_PAYLOAD(a) == 6)
                memcpy(l.mac, RTA_DATA(a), 6);
        }
        ether[l.index] = l;
    });
    // Runs only after the link dump succeeded, because each address is looked up in the map which
    // that dump filled. Addresses on links that are not Ethernet find no entry and drop out.
    ok = ok && rtnl_dump(fd, RTM_GETADDR, AF_INET, 2, [&](nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
        auto it = ether.find(static_cast<int>(ifa->ifa_index));
        if (it == ether.end() || ifa->ifa_family != AF_INET)
            return;
        uint32_t addr = 0;
        bool dynamic = false, have = false;
        int alen = static_cast<int>(IFA_PAYLOAD(h));
        for (auto* a = IFA_RTA(ifa); RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
            // IFA_LOCAL is the link's own address, while IFA_ADDRESS is the peer's on a
            // point-to-point link. The local one wins in either order: it overwrites an earlier
            // IFA_ADDRESS, and `have` blocks a later one.
            if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) == 4) {
                memcpy(&addr, RTA_DATA(a), 4);
                have = true;
            } else if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) == 4 && !have) {
                memcpy(&addr, RTA_DATA(a), 4);
            } else if (a->rta_type == IFA_CACHEINFO && RTA_PAYLOAD(a) >= sizeof(ifa_cacheinfo)) {
                auto* ci = static_cast<ifa_cacheinfo*>(RTA_DATA(a));
                // The all-ones lifetime means forever. An address without IFA_CACHEINFO leaves
                // `dynamic` false and is skipped like a static one.
                dynamic = ci->ifa_valid != 0xFFFFFFFFu;
            }
        }
        if (!dynamic || addr == 0)
            return;
        for (auto& l : out)
            if (l.index == it->first)
                return; // one request per link
        dhcp_link l = it->second;
        l.addr = ntohl(addr);
        out.push_back(l);
    });
    close(fd);
    // A dump that broke off halfway must not pass for a complete list.
    if (!ok)
        out.clear();
    return ok;
}

std::vector<uint8_t> dhcp_build_inform(uint32_t xid, uint32_t addr, const uint8_t mac[6], uint8_t option)
{
    std::vector<uint8_t> p(header_size, 0);
    p[0] = 1; // BOOTREQUEST
    p[1] = 1; // Ethernet
    p[2] = 6;
    for (int i = 0; i < 4; ++i) {
        // Written most significant byte first, whatever the host's byte order: 0x12345678 goes out
        // as 12 34 56 78. dhcp_parse_ack puts it together the same way.
        p[4 + i] = static_cast<uint8_t>(xid >> (24 - 8 * i));
        p[12 + i] = static_cast<uint8_t>(addr >> (24 - 8 * i)); // ciaddr: the answer comes here
    }
    memcpy(&p[28], mac, 6);
    p.insert(p.end(), cookie, cookie + 4);
    p.insert(p.end(), {opt_msg_type, 1, msg_inform});
    // Length 7 is the hardware type 1 plus the six MAC bytes appended next.
    p.insert(p.end(), {opt_client_id, 7, 1});
    p.insert(p.end(), mac, mac + 6);
    p.insert(p.end(), {opt_params, 1, option, opt_end});
    // The options end at byte 256 (236 + 4 + 3 + 9 + 4), so 44 zero bytes of padding follow the
    // end mark.
    if (p.size() < 300)
        p.resize(300, 0); // the smallest message that relays must pass on
    return p;
}

bool dhcp_parse_ack(const uint8_t* d, size_t n, uint32_t xid, const uint8_t mac[6], uint8_t option, bool& found)
{
    found = false;
    // The length test comes first, since it covers every fixed offset read here, up to the cookie
    // at 236 to 239.
    if (n < header_size + 4 || d[0] != 2 || memcmp(d + header_size, cookie, 4) != 0)
        return false;
    uint32_t got = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    if (got != xid || memcmp(d + 28, mac, 6) != 0)
        return false;
    int type = -1;
    bool has = false;
    for (size_t i = header_size + 4; i < n;) {
        uint8_t code = d[i];
        if (code == opt_pad) {
            ++i;
            continue;
        }
        if (code == opt_end)
            break;
        // First checks that a length byte exists, then that the value fits. With n = 250, an
        // option at 245 of length 4 would end at 251 and is refused.
        if (i + 1 >= n || i + 2 + d[i + 1] > n)
            return false; // an option runs past the end
        uint8_t len = d[i + 1];
        if (code == opt_msg_type && len == 1)
            type = d[i + 2];
        if (code == option)
            has = true;
        i += 2 + len;
    }
    // `type` is still -1 when no message type option was seen, so such an answer fails too.
    // `found` stays false unless the whole message is accepted.
    if (type != msg_ack)
        return false;
    found = has;
    return true;
}

int dhcp_inform_option(const dhcp_link& link, uint8_t option, uint32_t wait_ms, bool& found)
{
    found = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int one = 1;
    sockaddr_in me = {};
    me.sin_family = AF_INET;
    me.sin_port = htons(68);
    me.sin_addr.s_addr = htonl(link.addr);
    // A DHCP client on the link may hold port 68 as well.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link.name.c_str(), socklen_t(link.name.size())) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        // Saved before close, which may change errno.
        int err = errno;
        close(fd);
        return err;
    }
    uint32_t xid = 0;
    // Without random bytes, clock and process id still make an id that differs between runs.
    if (getrandom(&xid, sizeof xid, 0) != sizeof xid)
        xid = static_cast<uint32_t>(inform_now_ms()) ^ static_cast<uint32_t>(getpid());
    // Built once, so both attempts carry the same id and a late answer to the first still counts
    // during the second.
    std::vector<uint8_t> req = dhcp_build_inform(xid, link.addr, link.mac, option);
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(67);
    server.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // Doubles as the loop's condition: another attempt starts only while this is still the result.
    int result = ETIMEDOUT;
    for (int attempt = 0; attempt < 2 && result == ETIMEDOUT; ++attempt) {
        if (sendto(fd, req.data(), req.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&server), sizeof server) <
            0) {
            result = errno;
            break;
        }
        // Fixed once per attempt, so unrelated datagrams use up the wait instead of extending it.
        int64_t deadline = inform_now_ms() + wait_ms;
        for (int64_t left; (left = deadline - inform_now_ms()) > 0;) {
            pollfd p = {fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            uint8_t buf[1500];
            sockaddr_in from = {};
            socklen_t fl = sizeof from;
            // poll can report a datagram that the kernel then drops, for example for a bad
            // checksum; MSG_DONTWAIT keeps the read from blocking past the deadline.
            ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0 || ntohs(from.sin_port) != 67)
                continue;
            if (dhcp_parse_ack(buf, static_cast<size_t>(n), xid, link.mac, option, found)) {
                result = 0;
                break;
            }
        }
    }
    close(fd);
    return result;
}
