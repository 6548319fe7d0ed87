#pragma once

// Typed rtnetlink calls over libnl-route-3: links, addresses, routes and
// neighbours of the network namespace of the calling thread. Each call opens
// and closes a socket of its own, so any thread may call, and a thread that
// entered another namespace works on that one. Calls block briefly (one
// request and its answer).
//
// Changing calls return 0 or a negative libnl error number
// (netlink_error_text names it); listing calls return the same and fill
// their vector only on success. Addresses are raw bytes in network order:
// 4 bytes for IPv4, 16 for IPv6.

#include <cstdint>
#include <string>
#include <vector>

struct netlink_link {
    int index = 0;
    std::string name;
    std::string kind;      // IFLA_INFO_KIND: "tun", "veth", "bridge", ...; empty for hardware
    std::string alias;     // IFLA_IFALIAS
    uint32_t mtu = 0;
    uint32_t flags = 0;    // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
    std::string hwaddr;    // the hardware address bytes (6 for Ethernet)
    int master = 0;        // ifindex of the master (a bridge), 0 for none
    uint8_t operstate = 0; // IF_OPER_UP, IF_OPER_DOWN, ...
};

struct netlink_addr {
    int index = 0;
    int family = 0; // AF_INET or AF_INET6
    std::string local;
    uint8_t prefix_len = 0;
    // Seconds; 0xFFFFFFFF is forever (a static address).
    uint32_t valid_lft = 0xFFFFFFFF;
    uint32_t preferred_lft = 0xFFFFFFFF;
    uint32_t flags = 0; // IFA_F_*
    // The metric of the prefix route the address brings (IFA_RT_PRIORITY);
    // set on add only, listed as 0.
    uint32_t route_priority = 0;
};

struct netlink_route {
    int family = 0;
    std::string dst; // empty with dst_len 0: the default route
    uint8_t dst_len = 0;
    std::string gateway; // empty: none
    int index = 0;       // the outgoing link
    uint32_t priority = 0;
    uint8_t protocol = 0; // RTPROT_*; 0 on add means RTPROT_STATIC
    uint32_t table = 254; // RT_TABLE_MAIN
    bool onlink = false;  // RTNH_F_ONLINK: the gateway needs no address of its prefix on the link
};

const char* netlink_error_text(int err);
// The object to add is there already.
bool netlink_error_exists(int err);
// The object to remove is not there (no such address, route or entry).
bool netlink_error_gone(int err);

int netlink_links(std::vector<netlink_link>& out);
// -NLE_OBJ_NOTFOUND when there is no such link.
int netlink_link_by_index(int index, netlink_link& out);
int netlink_link_by_name(const std::string& name, netlink_link& out);

int netlink_set_up(int index, bool up);
// A kernel name the kernel takes: 1 to 15 bytes, not "." or "..", without
// '/', ':', spaces or control characters.
bool netlink_name_valid(const std::string& name);
// Renames the link; the kernel renames only a link that is down (-NLE_BUSY
// otherwise) and refuses a name another link holds (-NLE_EXIST). A name
// that netlink_name_valid refuses is -NLE_INVAL, unsent.
int netlink_set_name(int index, const std::string& name);
// At most 255 bytes; an empty alias removes it.
int netlink_set_alias(int index, const std::string& alias);
int netlink_set_mtu(int index, uint32_t mtu);
int netlink_set_hwaddr(int index, const std::string& hwaddr);
// master 0: out of its bridge.
int netlink_set_master(int index, int master);
// Removes the link (RTM_DELLINK); a persistent TAP goes with its device.
int netlink_link_del(int index);
// Makes a bridge link of that kernel name, down.
int netlink_bridge_add(const std::string& name);

// Every address of the family (AF_UNSPEC: both) on every link.
int netlink_addrs(int family, std::vector<netlink_addr>& out);
// Adds or replaces the address with its lifetimes and route priority.
int netlink_addr_add(const netlink_addr& a);
int netlink_addr_del(const netlink_addr& a);
// Removes every address of the family from the link.
int netlink_addr_flush(int index, int family);

// The routes of the family in the main table.
int netlink_routes(int family, std::vector<netlink_route>& out);
// The routes of the family in every table (policy routing's as well); the
// local and broadcast routes that the kernel keeps for addresses are not
// among them.
int netlink_routes_every_table(int family, std::vector<netlink_route>& out);
// Fails with -NLE_EXIST when the same route is there already.
int netlink_route_add(const netlink_route& r);
int netlink_route_del(const netlink_route& r);

// Removes the IPv4 neighbour entries of the link that the kernel learned
// (permanent entries stay).
int netlink_neigh_flush(int index);
