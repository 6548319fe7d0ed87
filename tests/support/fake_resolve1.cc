#include "support/fake_resolve1.h"

#include <arpa/inet.h>
#include <systemd/sd-bus.h>

namespace {

const char* const link_prefix = "/org/freedesktop/resolve1/link";

int set_dns(sd_bus_message* msg, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_resolve1*>(self);
    int32_t index = 0;
    int r = sd_bus_message_read(msg, "i", &index);
    std::string text = "dns " + std::to_string(index);
    fake_resolve1::link_state given;
    if (r >= 0)
        r = sd_bus_message_enter_container(msg, 'a', "(iay)");
    while (r > 0 && (r = sd_bus_message_enter_container(msg, 'r', "iay")) > 0) {
        int32_t family = 0;
        const void* bytes = nullptr;
        size_t n = 0;
        sd_bus_message_read(msg, "i", &family);
        sd_bus_message_read_array(msg, 'y', &bytes, &n);
        char buf[64] = "?";
        inet_ntop(family, bytes, buf, sizeof buf);
        text += std::string(" ") + buf;
        given.servers.push_back({family, std::string(static_cast<const char*>(bytes), n)});
        sd_bus_message_exit_container(msg);
    }
    std::lock_guard<std::mutex> lock(f->m);
    f->calls.push_back(text);
    f->held[index].servers = given.servers;
    return sd_bus_reply_method_return(msg, "");
}

int set_domains(sd_bus_message* msg, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_resolve1*>(self);
    int32_t index = 0;
    int r = sd_bus_message_read(msg, "i", &index);
    std::string text = "domains " + std::to_string(index);
    fake_resolve1::link_state given;
    if (r >= 0)
        r = sd_bus_message_enter_container(msg, 'a', "(sb)");
    const char* name = nullptr;
    int routing = 0;
    while (r > 0 && (r = sd_bus_message_read(msg, "(sb)", &name, &routing)) > 0) {
        text += std::string(" ") + name + (routing ? "(routing)" : "");
        given.domains.emplace_back(name, routing != 0);
    }
    std::lock_guard<std::mutex> lock(f->m);
    f->calls.push_back(text);
    f->held[index].domains = given.domains;
    return sd_bus_reply_method_return(msg, "");
}

// resolved's link objects are named by the bus-escaped interface index.
int get_link(sd_bus_message* msg, void*, sd_bus_error*)
{
    int32_t index = 0;
    int r = sd_bus_message_read(msg, "i", &index);
    if (r < 0)
        return r;
    char* path = nullptr;
    if ((r = sd_bus_path_encode(link_prefix, std::to_string(index).c_str(), &path)) < 0)
        return r;
    r = sd_bus_reply_method_return(msg, "o", path);
    free(path);
    return r;
}

// The link's index from its object path; -1 for another path.
int index_of(const char* path)
{
    char* label = nullptr;
    if (sd_bus_path_decode(path, link_prefix, &label) <= 0)
        return -1;
    int index = atoi(label);
    free(label);
    return index;
}

int get_dns(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_resolve1*>(self);
    std::lock_guard<std::mutex> lock(f->m);
    const fake_resolve1::link_state& s = f->held[index_of(path)];
    int r = sd_bus_message_open_container(reply, 'a', "(iay)");
    for (size_t i = 0; r >= 0 && i < s.servers.size(); ++i) {
        r = sd_bus_message_open_container(reply, 'r', "iay");
        if (r >= 0)
            r = sd_bus_message_append(reply, "i", s.servers[i].family);
        if (r >= 0)
            r = sd_bus_message_append_array(reply, 'y', s.servers[i].address.data(), s.servers[i].address.size());
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int get_domains(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                sd_bus_error*)
{
    auto* f = static_cast<fake_resolve1*>(self);
    std::lock_guard<std::mutex> lock(f->m);
    const fake_resolve1::link_state& s = f->held[index_of(path)];
    int r = sd_bus_message_open_container(reply, 'a', "(sb)");
    for (size_t i = 0; r >= 0 && i < s.domains.size(); ++i)
        r = sd_bus_message_append(reply, "(sb)", s.domains[i].first.c_str(), int(s.domains[i].second));
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

} // namespace

fake_resolve1::fake_resolve1()
{
    static const sd_bus_vtable manager_vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("SetLinkDNS", "ia(iay)", "", set_dns, 0),
        SD_BUS_METHOD("SetLinkDomains", "ia(sb)", "", set_domains, 0),
        SD_BUS_METHOD("GetLink", "i", "o", get_link, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable link_vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("DNS", "a(iay)", get_dns, 0, 0),
        SD_BUS_PROPERTY("Domains", "a(sb)", get_domains, 0, 0),
        SD_BUS_VTABLE_END,
    };
    if (svc.ok()) {
        sd_bus_add_object_vtable(svc.bus(), &manager, "/org/freedesktop/resolve1",
                                 "org.freedesktop.resolve1.Manager", manager_vtable, this);
        sd_bus_add_fallback_vtable(svc.bus(), &links, link_prefix, "org.freedesktop.resolve1.Link", link_vtable,
                                   nullptr, this);
    }
    svc.start();
}

fake_resolve1::~fake_resolve1()
{
    svc.run([&](sd_bus*) {
        sd_bus_slot_unref(manager);
        sd_bus_slot_unref(links);
    });
}

std::vector<std::string> fake_resolve1::seen()
{
    std::lock_guard<std::mutex> lock(m);
    return calls;
}

void fake_resolve1::hold(int index, const std::vector<uint32_t>& servers, const std::vector<std::string>& domains)
{
    link_state s;
    for (uint32_t a : servers) {
        uint32_t n = htonl(a);
        s.servers.push_back({AF_INET, std::string(reinterpret_cast<const char*>(&n), 4)});
    }
    for (const std::string& d : domains) {
        if (!d.empty() && d[0] == '~')
            s.domains.emplace_back(d.substr(1), true);
        else
            s.domains.emplace_back(d, false);
    }
    std::lock_guard<std::mutex> lock(m);
    held[index] = s;
}
