/*
 * Translates between the plain structs of the header and libnl-route objects. Listings dump a
 * kernel table into a temporary cache and copy the fields out before the cache is freed. Most link
 * changes fill an otherwise empty rtnl_link and pass it to change_link; routes go through
 * build_route and route_request, while adding an address writes its netlink message by hand.
 * Nothing is kept between calls, so the kernel's state may move on between a listing and a later
 * change, and the two flush functions accept that an entry has already gone. Small holder classes
 * free the libnl objects on every return path.
 */
#include "platform/netlink.h"

#include <cstring>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <linux/if_addr.h>
#include <netlink/addr.h>
#include <netlink/attr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/link/bridge.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>
#include <sys/socket.h>

namespace {

// One connected NETLINK_ROUTE socket for the length of a call.
class route_socket {
public:
    // Ends in one of two states: a connected socket with error 0, or a null socket with a negative
    // libnl error. Callers therefore test get() first and can return error() as it is.
    route_socket() : sk_(nl_socket_alloc())
    {
        // A socket that did not connect is freed here and the pointer cleared, so the destructor
        // does not free it again.
        if (sk_ && (err_ = nl_connect(sk_, NETLINK_ROUTE)) < 0) {
            nl_socket_free(sk_);
            sk_ = nullptr;
        }
        if (!sk_ && err_ == 0)
            err_ = -NLE_NOMEM;
    }
    ~route_socket()
    {
        if (sk_)
            nl_socket_free(sk_);
    }
    // The socket pointer is owned, so a copy would free it twice.
    route_socket(const route_socket&) = delete;
    route_socket& operator=(const route_socket&) = delete;

    nl_sock* get() const { return sk_; }
    int error() const { return err_; }

private:
    nl_sock* sk_;
    int err_ = 0;
};

// Owns a whole dump. The objects met while walking the cache belong to it: they are borrowed, need
// no put of their own and must not be used after the holder is gone.
struct cache_holder {
    nl_cache* c = nullptr;
    ~cache_holder()
    {
        if (c)
            nl_cache_free(c);
    }
};

// Owns one reference to a libnl object and gives it back with Put. It may start empty, so that a
// libnl call can fill it through the address of p; a call that fails and leaves p null then has
// nothing to release.
template <typename T, void (*Put)(T*)>
struct obj_holder {
    T* p = nullptr;
    explicit obj_holder(T* q = nullptr) : p(q) {}
    ~obj_holder()
    {
        if (p)
            Put(p);
    }
    obj_holder(const obj_holder&) = delete;
    obj_holder& operator=(const obj_holder&) = delete;
};

using link_holder = obj_holder<rtnl_link, rtnl_link_put>;
using addr_holder = obj_holder<rtnl_addr, rtnl_addr_put>;
using route_holder = obj_holder<rtnl_route, rtnl_route_put>;
using nladdr_holder = obj_holder<nl_addr, nl_addr_put>;

std::string bytes_of(nl_addr* a)
{
    if (!a)
        return {};
    return std::string(static_cast<const char*>(nl_addr_get_binary_addr(a)), nl_addr_get_len(a));
}

// libnl returns null for a name, kind or alias that the link does not have; these become empty
// strings, since a std::string cannot be built from null.
void fill_link(rtnl_link* l, netlink_link& out)
{
    out.index = rtnl_link_get_ifindex(l);
    const char* s = rtnl_link_get_name(l);
    out.name = s ? s : "";
    s = rtnl_link_get_type(l);
    out.kind = s ? s : "";
    s = rtnl_link_get_ifalias(l);
    out.alias = s ? s : "";
    out.mtu = rtnl_link_get_mtu(l);
    out.flags = rtnl_link_get_flags(l);
    out.hwaddr = bytes_of(rtnl_link_get_addr(l));
    out.master = rtnl_link_get_master(l);
    out.operstate = rtnl_link_get_operstate(l);
}

// Sends the changes of `changes` for the link `index`.
int change_link(int index, rtnl_link* changes)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    link_holder orig;
    // The link is fetched first because the change request is built against an existing link
    // object. A missing link thus fails here, before any change is sent. Only attributes set on
    // `changes` are altered; the rest of the link stays as it is.
    if (int err = rtnl_link_get_kernel(sk.get(), index, nullptr, &orig.p); err < 0)
        return err;
    return rtnl_link_change(sk.get(), orig.p, changes, 0);
}

nl_addr* build_addr(int family, const std::string& bytes, unsigned prefix_len)
{
    nl_addr* a = nl_addr_build(family, bytes.data(), bytes.size());
    if (a)
        nl_addr_set_prefixlen(a, static_cast<int>(prefix_len));
    return a;
}


// The route object for add and delete; nullptr when out of memory.
rtnl_route* build_route(const netlink_route& r)
{
    rtnl_route* route = rtnl_route_alloc();
    if (!route)
        return nullptr;
    rtnl_route_set_family(route, static_cast<uint8_t>(r.family));
    rtnl_route_set_table(route, r.table);
    rtnl_route_set_type(route, RTN_UNICAST);
    // Without a gateway the destination is reached directly on the link, hence link scope; with
    // one the route gets universe scope.
    rtnl_route_set_scope(route, r.gateway.empty() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE);
    rtnl_route_set_priority(route, r.priority);
    // Zero leaves the protocol that rtnl_route_alloc put there.
    if (r.protocol)
        rtnl_route_set_protocol(route, r.protocol);
    std::string dst = r.dst;
    if (dst.empty())
        dst.assign(r.family == AF_INET6 ? 16 : 4, '\0');
    nladdr_holder d(build_addr(r.family, dst, r.dst_len));
    // The route takes its own reference to the address, so the holder may drop its one at the end
    // of the function.
    if (!d.p || rtnl_route_set_dst(route, d.p) < 0) {
        rtnl_route_put(route);
        return nullptr;
    }
    rtnl_nexthop* nh = rtnl_route_nh_alloc();
    if (!nh) {
        rtnl_route_put(route);
        return nullptr;
    }
    rtnl_route_nh_set_ifindex(nh, r.index);
    if (!r.gateway.empty()) {
        nladdr_holder g(nl_addr_build(r.family, r.gateway.data(), r.gateway.size()));
        if (g.p)
            rtnl_route_nh_set_gateway(nh, g.p);
    }
    // From here on the route owns the next hop and frees it together with itself; nh must not be
    // freed separately.
    rtnl_route_add_nexthop(route, nh);
    if (r.onlink)
        rtnl_route_set_flags(route, RTNH_F_ONLINK);
    return route;
}

} // namespace

const char* netlink_error_text(int err) { return nl_geterror(err); }
bool netlink_error_exists(int err) { return err == -NLE_EXIST; }
// The kernel answers differently by kind of object: a missing address comes back as NLE_NOADDR, a
// missing route or neighbour as NLE_OBJ_NOTFOUND.
bool netlink_error_gone(int err) { return err == -NLE_NOADDR || err == -NLE_OBJ_NOTFOUND; }

int netlink_links(std::vector<netlink_link>& out)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    cache_holder cache;
    if (int err = rtnl_link_alloc_cache(sk.get(), AF_UNSPEC, &cache.c); err < 0)
        return err;
    // Cleared only once the dump has arrived, so a failed call leaves the caller's vector
    // untouched.
    out.clear();
    for (nl_object* o = nl_cache_get_first(cache.c); o; o = nl_cache_get_next(o)) {
        netlink_link l;
        fill_link(reinterpret_cast<rtnl_link*>(o), l);
        out.push_back(std::move(l));
    }
    return 0;
}

int netlink_link_by_index(int index, netlink_link& out)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    link_holder l;
    if (int err = rtnl_link_get_kernel(sk.get(), index, nullptr, &l.p); err < 0)
        return err;
    fill_link(l.p, out);
    return 0;
}

int netlink_link_by_name(const std::string& name, netlink_link& out)
{
    // IFNAMSIZ counts the terminating zero, so 15 bytes is the longest name a link can have. A
    // longer one cannot exist and gets the same answer as an unknown link, without asking the
    // kernel.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return -NLE_OBJ_NOTFOUND;
    route_socket sk;
    if (!sk.get())
        return sk.error();
    link_holder l;
    // Index 0 makes the lookup go by name.
    if (int err = rtnl_link_get_kernel(sk.get(), 0, name.c_str(), &l.p); err < 0)
        return err;
    fill_link(l.p, out);
    return 0;
}

int netlink_set_up(int index, bool up)
{
    link_holder changes(rtnl_link_alloc());
    if (!changes.p)
        return -NLE_NOMEM;
    // Both calls also mark IFF_UP in the change mask, so the kernel touches this flag alone. An
    // unmarked flag would be left as it was, which is why taking a link down needs the explicit
    // unset.
    if (up)
        rtnl_link_set_flags(changes.p, IFF_UP);
    else
        rtnl_link_unset_flags(changes.p, IFF_UP);
    return change_link(index, changes.p);
}

bool netlink_name_valid(const std::string& name)
{
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == ':' || static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

int netlink_set_name(int index, const std::string& name)
{
    if (!netlink_name_valid(name))
        return -NLE_INVAL;
    link_holder changes(rtnl_link_alloc());
    if (!changes.p)
        return -NLE_NOMEM;
    rtnl_link_set_name(changes.p, name.c_str());
    return change_link(index, changes.p);
}

int netlink_set_alias(int index, const std::string& alias)
{
    // The alias is handed over as a C string, so a zero byte inside it would silently cut it
    // short; such an alias is refused instead.
    if (alias.size() > 255 || alias.find('\0') != std::string::npos)
        return -NLE_INVAL;
    link_holder changes(rtnl_link_alloc());
    if (!changes.p)
        return -NLE_NOMEM;
    rtnl_link_set_ifalias(changes.p, alias.c_str());
    return change_link(index, changes.p);
}

int netlink_set_mtu(int index, uint32_t mtu)
{
    link_holder changes(rtnl_link_alloc());
    if (!changes.p)
        return -NLE_NOMEM;
    rtnl_link_set_mtu(changes.p, mtu);
    return change_link(index, changes.p);
}

int netlink_set_hwaddr(int index, const std::string& hwaddr)
{
    link_holder changes(rtnl_link_alloc());
    // AF_LLC is the family libnl uses for link-layer addresses. The address is built before either
    // allocation is checked, and both holders cope with null.
    nladdr_holder a(nl_addr_build(AF_LLC, hwaddr.data(), hwaddr.size()));
    if (!changes.p || !a.p)
        return -NLE_NOMEM;
    rtnl_link_set_addr(changes.p, a.p);
    return change_link(index, changes.p);
}

int netlink_set_master(int index, int master)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    // libnl takes the master first and the link to be attached second, the reverse of this
    // function's parameters.
    if (master)
        return rtnl_link_enslave_ifindex(sk.get(), master, index);
    return rtnl_link_release_ifindex(sk.get(), index);
}

int netlink_link_del(int index)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    link_holder l(rtnl_link_alloc());
    if (!l.p)
        return -NLE_NOMEM;
    // The index alone identifies the link to delete, so unlike change_link nothing is fetched
    // beforehand.
    rtnl_link_set_ifindex(l.p, index);
    return rtnl_link_delete(sk.get(), l.p);
}

int netlink_bridge_add(const std::string& name)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    return rtnl_link_bridge_add(sk.get(), name.c_str());
}

int netlink_addrs(int family, std::vector<netlink_addr>& out)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    cache_holder cache;
    if (int err = rtnl_addr_alloc_cache(sk.get(), &cache.c); err < 0)
        return err;
    out.clear();
    for (nl_object* o = nl_cache_get_first(cache.c); o; o = nl_cache_get_next(o)) {
        auto* a = reinterpret_cast<rtnl_addr*>(o);
        int f = rtnl_addr_get_family(a);
        // The dump holds the addresses of both families, so the choice is made here.
        if (family != AF_UNSPEC && f != family)
            continue;
        netlink_addr r;
        r.index = rtnl_addr_get_ifindex(a);
        r.family = f;
        r.local = bytes_of(rtnl_addr_get_local(a));
        r.prefix_len = static_cast<uint8_t>(rtnl_addr_get_prefixlen(a));
        r.valid_lft = rtnl_addr_get_valid_lifetime(a);
        r.preferred_lft = rtnl_addr_get_preferred_lifetime(a);
        r.flags = rtnl_addr_get_flags(a);
        out.push_back(std::move(r));
    }
    return 0;
}

namespace {

// Used for deletion: the index, family, local address and prefix length say which address is
// meant. Lifetimes, flags and priority are not copied. The caller owns the result.
rtnl_addr* build_rtnl_addr(const netlink_addr& a)
{
    rtnl_addr* r = rtnl_addr_alloc();
    if (!r)
        return nullptr;
    rtnl_addr_set_ifindex(r, a.index);
    rtnl_addr_set_family(r, a.family);
    nladdr_holder local(build_addr(a.family, a.local, a.prefix_len));
    if (!local.p || rtnl_addr_set_local(r, local.p) < 0) {
        rtnl_addr_put(r);
        return nullptr;
    }
    rtnl_addr_set_prefixlen(r, a.prefix_len);
    return r;
}

} // namespace

int netlink_addr_add(const netlink_addr& a)
{
    // The bytes go into the message as they are, and the broadcast loop below indexes four of
    // them, so the length has to match the family before anything is built.
    if (a.local.size() != (a.family == AF_INET6 ? 16u : a.family == AF_INET ? 4u : 0u))
        return -NLE_INVAL;
    route_socket sk;
    if (!sk.get())
        return sk.error();
    // Built by hand: the library's address object has no route priority.
    nl_msg* msg = nlmsg_alloc_simple(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
    if (!msg)
        return -NLE_NOMEM;
    ifaddrmsg ifa = {};
    ifa.ifa_family = static_cast<uint8_t>(a.family);
    ifa.ifa_prefixlen = a.prefix_len;
    // The header field has only 8 bits. Flags of 0x280 leave 0x80 here, and the full value follows
    // in IFA_FLAGS below.
    ifa.ifa_flags = static_cast<uint8_t>(a.flags);
    ifa.ifa_scope = RT_SCOPE_UNIVERSE;
    ifa.ifa_index = static_cast<uint32_t>(a.index);
    // The fixed ifaddrmsg has to come before the attributes. Each later step runs only while err
    // is 0, so the first failure reaches the one place that frees the message.
    int err = nlmsg_append(msg, &ifa, sizeof ifa, NLMSG_ALIGNTO);
    if (err == 0)
        err = nla_put(msg, IFA_LOCAL, int(a.local.size()), a.local.data());
    // On a point-to-point link IFA_ADDRESS names the peer; giving the local address again means
    // that there is none.
    if (err == 0)
        err = nla_put(msg, IFA_ADDRESS, int(a.local.size()), a.local.data());
    if (err == 0 && a.family == AF_INET && a.prefix_len < 31) {
        // The broadcast address that `ip addr add ... brd +` would give.
        std::string brd = a.local;
        uint32_t host = a.prefix_len == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu >> a.prefix_len;
        for (int i = 0; i < 4; ++i)
            brd[size_t(i)] = static_cast<char>(brd[size_t(i)] | static_cast<char>(host >> (24 - 8 * i)));
        err = nla_put(msg, IFA_BROADCAST, 4, brd.data());
    }
    // Sent as soon as one of the lifetimes is finite; when both are forever the kernel's default
    // already says so.
    if (err == 0 && (a.valid_lft != 0xFFFFFFFF || a.preferred_lft != 0xFFFFFFFF)) {
        ifa_cacheinfo ci = {};
        ci.ifa_prefered = a.preferred_lft;
        ci.ifa_valid = a.valid_lft;
        err = nla_put(msg, IFA_CACHEINFO, sizeof ci, &ci);
    }
    if (err == 0 && a.flags > 0xFF)
        err = nla_put_u32(msg, IFA_FLAGS, a.flags);
    if (err == 0 && a.route_priority)
        err = nla_put_u32(msg, IFA_RT_PRIORITY, a.route_priority);
    if (err < 0) {
        nlmsg_free(msg);
        return err;
    }
    // Sends, waits for the kernel's answer and frees the message.
    return nl_send_sync(sk.get(), msg);
}

int netlink_addr_del(const netlink_addr& a)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    addr_holder r(build_rtnl_addr(a));
    if (!r.p)
        return -NLE_NOMEM;
    return rtnl_addr_delete(sk.get(), r.p, 0);
}

int netlink_addr_flush(int index, int family)
{
    // The listing is complete before the first deletion, so removing addresses cannot disturb the
    // walk.
    std::vector<netlink_addr> all;
    if (int err = netlink_addrs(family, all))
        return err;
    // One failure does not stop the flush: the remaining addresses are still tried, and the first
    // real error is what the caller gets.
    int first = 0;
    for (auto& a : all) {
        if (a.index != index)
            continue;
        int err = netlink_addr_del(a);
        // An address that went with an earlier one (a secondary) is no failure.
        if (err < 0 && !netlink_error_gone(err) && first == 0)
            first = err;
    }
    return first;
}

namespace {

// The unicast routes of the family, of the main table only or of all.
int list_routes(int family, bool main_only, std::vector<netlink_route>& out)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    cache_holder cache;
    if (int err = rtnl_route_alloc_cache(sk.get(), family, 0, &cache.c); err < 0)
        return err;
    out.clear();
    for (nl_object* o = nl_cache_get_first(cache.c); o; o = nl_cache_get_next(o)) {
        auto* r = reinterpret_cast<rtnl_route*>(o);
        if (rtnl_route_get_type(r) != RTN_UNICAST || (main_only && rtnl_route_get_table(r) != RT_TABLE_MAIN))
            continue;
        netlink_route e;
        e.family = rtnl_route_get_family(r);
        nl_addr* dst = rtnl_route_get_dst(r);
        e.dst_len = dst ? static_cast<uint8_t>(nl_addr_get_prefixlen(dst)) : 0;
        // A zero-length prefix is stored as an empty dst, the same form build_route accepts, so a
        // default route from a listing can be passed on to netlink_route_del.
        e.dst = e.dst_len ? bytes_of(dst) : std::string();
        e.priority = rtnl_route_get_priority(r);
        e.protocol = rtnl_route_get_protocol(r);
        e.table = rtnl_route_get_table(r);
        e.onlink = (rtnl_route_get_flags(r) & RTNH_F_ONLINK) != 0;
        if (rtnl_route_get_nnexthops(r) > 0) {
            // Only the first next hop is reported; a multipath route shows one of its links and
            // gateways.
            rtnl_nexthop* nh = rtnl_route_nexthop_n(r, 0);
            e.index = rtnl_route_nh_get_ifindex(nh);
            e.gateway = bytes_of(rtnl_route_nh_get_gateway(nh));
            // The flag may sit on the route or on its next hop; either one counts.
            if (rtnl_route_nh_get_flags(nh) & RTNH_F_ONLINK)
                e.onlink = true;
        }
        out.push_back(std::move(e));
    }
    return 0;
}

} // namespace

int netlink_routes(int family, std::vector<netlink_route>& out) { return list_routes(family, true, out); }

int netlink_routes_every_table(int family, std::vector<netlink_route>& out)
{
    return list_routes(family, false, out);
}

namespace {

int route_request(const netlink_route& r, bool add)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    route_holder route(build_route(r));
    if (!route.p)
        return -NLE_NOMEM;
    // NLM_F_EXCL makes the kernel refuse a route that is already there instead of accepting the
    // request.
    return add ? rtnl_route_add(sk.get(), route.p, NLM_F_EXCL) : rtnl_route_delete(sk.get(), route.p, 0);
}

} // namespace

int netlink_route_add(const netlink_route& r) { return route_request(r, true); }
int netlink_route_del(const netlink_route& r) { return route_request(r, false); }

int netlink_neigh_flush(int index)
{
    route_socket sk;
    if (!sk.get())
        return sk.error();
    cache_holder cache;
    if (int err = rtnl_neigh_alloc_cache(sk.get(), &cache.c); err < 0)
        return err;
    int first = 0;
    // The cache is a snapshot in this process, so the deletions sent to the kernel do not change
    // the list being walked. An entry may expire between the dump and its deletion, which is not
    // counted as a failure.
    for (nl_object* o = nl_cache_get_first(cache.c); o; o = nl_cache_get_next(o)) {
        auto* n = reinterpret_cast<rtnl_neigh*>(o);
        // NUD_NOARP entries need no address resolution, so they are left alone just like the
        // permanent ones.
        if (rtnl_neigh_get_ifindex(n) != index || rtnl_neigh_get_family(n) != AF_INET
            || (rtnl_neigh_get_state(n) & (NUD_PERMANENT | NUD_NOARP)))
            continue;
        int err = rtnl_neigh_delete(sk.get(), n, 0);
        if (err < 0 && !netlink_error_gone(err) && first == 0)
            first = err;
    }
    return first;
}
