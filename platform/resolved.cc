/*
 * Exchanges sd-bus messages with systemd-resolved, using one short-lived connection per public
 * function. The two setters open the bus, pack a single request that carries the whole list and
 * hand it to call(). The getter asks the manager for the link's object path, fetches two
 * properties of that object and unpacks them into the caller's struct. sd-bus reports failure as a
 * negative errno, which travels in r and is turned positive on return. Connection and messages sit
 * in holders, so an early return releases them.
 */
#include "platform/resolved.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

namespace {

const char* const dest = "org.freedesktop.resolve1";
const char* const path = "/org/freedesktop/resolve1";
const char* const iface = "org.freedesktop.resolve1.Manager";
const char* const link_iface = "org.freedesktop.resolve1.Link";

// Owns one connection. Declare it before the msg_holder objects that use it: destruction runs in
// reverse, so messages are released while the connection still exists.
struct bus_holder {
    sd_bus* p = nullptr;
    ~bus_holder()
    {
        if (p)
            sd_bus_flush_close_unref(p);
    }
};

struct msg_holder {
    sd_bus_message* p = nullptr;
    ~msg_holder() { sd_bus_message_unref(p); }
};

// The bus, when resolved is on it. Asked first, so that a bus which could
// start resolved on demand does not start it for us. `timeout_ms` bounds
// each later call (0: sd-bus's own).
int open_resolved(bus_holder& bus, uint32_t timeout_ms = 0)
{
    int r = sd_bus_open_system(&bus.p);
    if (r < 0) {
        bus.p = nullptr;
        return -r;
    }
    // sd-bus wants microseconds: 250 ms becomes 250000. Widening before the multiplication keeps a
    // large uint32_t from wrapping.
    if (timeout_ms && (r = sd_bus_set_method_call_timeout(bus.p, uint64_t(timeout_ms) * 1000)) < 0)
        return -r;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    msg_holder reply;
    r = sd_bus_call_method(bus.p, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &err, &reply.p, "s", dest);
    sd_bus_error_free(&err);
    // sd-bus stores a D-Bus boolean through an int pointer; a one-byte bool here would be overrun.
    int has = 0;
    if (r >= 0)
        r = sd_bus_message_read(reply.p, "b", &has);
    if (r < 0)
        return -r;
    return has ? 0 : ESRCH;
}

// A failed call's errno; resolved having left the bus meanwhile is ESRCH.
int call_error(int r, sd_bus_error& err)
{
    // The name is tested before the error is freed, since freeing clears it.
    if (sd_bus_error_has_name(&err, SD_BUS_ERROR_SERVICE_UNKNOWN))
        r = -ESRCH;
    sd_bus_error_free(&err);
    return -r;
}

int call(sd_bus* bus, sd_bus_message* m)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    msg_holder reply;
    int r = sd_bus_call(bus, m, 0, &err, &reply.p);
    if (r < 0)
        return call_error(r, err);
    sd_bus_error_free(&err);
    return 0;
}

// One property of the link object, its variant entered.
int get_link_property(sd_bus* bus, const std::string& link, const char* name, const char* type, msg_holder& reply)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property(bus, dest, link.c_str(), link_iface, name, &err, &reply.p, type);
    if (r < 0)
        return call_error(r, err);
    sd_bus_error_free(&err);
    return 0;
}

int read_servers(sd_bus_message* m, resolved_link_dns& out)
{
    int r = sd_bus_message_enter_container(m, 'a', "(iay)");
    // Entering returns a positive value for a further struct, 0 at the array's end and a negative
    // one on failure, so 0 ends the loop normally and the array can then be left.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "iay")) > 0) {
        int32_t family = 0;
        const void* addr = nullptr;
        size_t n = 0;
        r = sd_bus_message_read(m, "i", &family);
        if (r >= 0)
            r = sd_bus_message_read_array(m, 'y', &addr, &n);
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        if (r < 0)
            break;
        // Family and length must both fit before four bytes are read; an AF_INET entry of another
        // length is counted with the others.
        if (family == AF_INET && n == 4) {
            const auto* a = static_cast<const uint8_t*>(addr);
            // The bytes arrive in network order: 192, 0, 2, 1 becomes 0xC0000201.
            out.servers.push_back(uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3]);
        } else {
            out.other_servers++;
        }
    }
    if (r >= 0)
        r = sd_bus_message_exit_container(m);
    return r < 0 ? -r : 0;
}

int read_domains(sd_bus_message* m, resolved_link_dns& out)
{
    int r = sd_bus_message_enter_container(m, 'a', "(sb)");
    const char* name = nullptr;
    int routing = 0;
    // name points into the message, so its text is copied. A true flag turns corp.example into
    // ~corp.example.
    while (r >= 0 && (r = sd_bus_message_read(m, "(sb)", &name, &routing)) > 0)
        out.domains.push_back(std::string(routing ? "~" : "") + name);
    if (r >= 0)
        r = sd_bus_message_exit_container(m);
    return r < 0 ? -r : 0;
}

} // namespace

int resolved_set_link_dns(int ifindex, const std::vector<uint32_t>& servers)
{
    bus_holder bus;
    if (int err = open_resolved(bus))
        return err;
    msg_holder m;
    int r = sd_bus_message_new_method_call(bus.p, &m.p, dest, path, iface, "SetLinkDNS");
    if (r >= 0)
        r = sd_bus_message_append(m.p, "i", ifindex);
    if (r >= 0)
        r = sd_bus_message_open_container(m.p, 'a', "(iay)");
    // Once a step fails, r stays negative and the remaining steps are skipped, so a half-built
    // message is never sent.
    for (size_t i = 0; r >= 0 && i < servers.size(); ++i) {
        uint8_t a[4] = {uint8_t(servers[i] >> 24), uint8_t(servers[i] >> 16), uint8_t(servers[i] >> 8),
                        uint8_t(servers[i])};
        r = sd_bus_message_open_container(m.p, 'r', "iay");
        if (r >= 0)
            r = sd_bus_message_append(m.p, "i", AF_INET);
        if (r >= 0)
            r = sd_bus_message_append_array(m.p, 'y', a, sizeof a);
        if (r >= 0)
            r = sd_bus_message_close_container(m.p);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(m.p);
    if (r < 0)
        return -r;
    return call(bus.p, m.p);
}

int resolved_set_link_domains(int ifindex, const std::vector<std::string>& domains)
{
    bus_holder bus;
    if (int err = open_resolved(bus))
        return err;
    msg_holder m;
    int r = sd_bus_message_new_method_call(bus.p, &m.p, dest, path, iface, "SetLinkDomains");
    if (r >= 0)
        r = sd_bus_message_append(m.p, "i", ifindex);
    if (r >= 0)
        r = sd_bus_message_open_container(m.p, 'a', "(sb)");
    // Search domains, not routing-only ones: names under them are looked up
    // through the link's servers and short names are completed with them.
    for (size_t i = 0; r >= 0 && i < domains.size(); ++i)
        r = sd_bus_message_append(m.p, "(sb)", domains[i].c_str(), 0);
    if (r >= 0)
        r = sd_bus_message_close_container(m.p);
    if (r < 0)
        return -r;
    return call(bus.p, m.p);
}

int resolved_get_link_dns(int ifindex, resolved_link_dns& out, uint32_t timeout_ms)
{
    // Cleared first so that no earlier result survives a failure. If the Domains step fails, out
    // already holds servers, so use it only when the result is 0.
    out = resolved_link_dns{};
    bus_holder bus;
    // The limit counts per call: with 100 ms, the owner check, GetLink and the two property reads
    // may together wait about 400 ms.
    if (int err = open_resolved(bus, timeout_ms))
        return err;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    msg_holder reply;
    int r = sd_bus_call_method(bus.p, dest, path, iface, "GetLink", &err, &reply.p, "i", ifindex);
    if (r < 0)
        return call_error(r, err);
    sd_bus_error_free(&err);
    const char* object = nullptr;
    if ((r = sd_bus_message_read(reply.p, "o", &object)) < 0)
        return -r;
    const std::string link = object;
    msg_holder servers, domains;
    if (int e = get_link_property(bus.p, link, "DNS", "a(iay)", servers))
        return e;
    if (int e = read_servers(servers.p, out))
        return e;
    if (int e = get_link_property(bus.p, link, "Domains", "a(sb)", domains))
        return e;
    return read_domains(domains.p, out);
}
