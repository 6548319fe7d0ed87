#include "platform/resolved.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

namespace {

const char* const dest = "org.freedesktop.resolve1";
const char* const path = "/org/freedesktop/resolve1";
const char* const iface = "org.freedesktop.resolve1.Manager";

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
// start resolved on demand does not start it for us.
int open_resolved(bus_holder& bus)
{
    int r = sd_bus_open_system(&bus.p);
    if (r < 0) {
        bus.p = nullptr;
        return -r;
    }
    sd_bus_error err = SD_BUS_ERROR_NULL;
    msg_holder reply;
    r = sd_bus_call_method(bus.p, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &err, &reply.p, "s", dest);
    sd_bus_error_free(&err);
    int has = 0;
    if (r >= 0)
        r = sd_bus_message_read(reply.p, "b", &has);
    if (r < 0)
        return -r;
    return has ? 0 : ESRCH;
}

int call(sd_bus* bus, sd_bus_message* m)
{
    sd_bus_error err = SD_BUS_ERROR_NULL;
    msg_holder reply;
    int r = sd_bus_call(bus, m, 0, &err, &reply.p);
    if (r < 0 && sd_bus_error_has_name(&err, SD_BUS_ERROR_SERVICE_UNKNOWN))
        r = -ESRCH;
    sd_bus_error_free(&err);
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
