#include "support/fake_network_manager.h"

#include <systemd/sd-bus.h>

namespace {

std::string nm_active_path(size_t i)
{
    return "/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(i + 1);
}

std::string nm_config_path(size_t i)
{
    return "/org/freedesktop/NetworkManager/DHCP4Config/" + std::to_string(i + 1);
}

// The connection's index from an object path that ends in its number.
size_t nm_index_of(const char* path)
{
    std::string p = path;
    return std::stoul(p.substr(p.rfind('/') + 1)) - 1;
}

int nm_get_primary(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_network_manager*>(self);
    return sd_bus_message_append(reply, "o", f->primary < 0 ? "/" : nm_active_path(size_t(f->primary)).c_str());
}

int nm_get_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_network_manager*>(self);
    int r = sd_bus_message_open_container(reply, 'a', "o");
    for (size_t i = 0; r >= 0 && i < f->conns.size(); ++i)
        r = sd_bus_message_append(reply, "o", nm_active_path(i).c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int nm_get_config(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
{
    auto* f = static_cast<fake_network_manager*>(self);
    size_t i = nm_index_of(path);
    return sd_bus_message_append(reply, "o", f->conns[i].dhcp ? nm_config_path(i).c_str() : "/");
}

int nm_get_options(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                   sd_bus_error*)
{
    auto* f = static_cast<fake_network_manager*>(self);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    for (auto& [k, v] : f->conns[nm_index_of(path)].options)
        if (r >= 0)
            r = sd_bus_message_append(reply, "{sv}", k.c_str(), "s", v.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

} // namespace

fake_network_manager::fake_network_manager(std::vector<connection> c, int primary_index)
    : conns(std::move(c)), primary(primary_index)
{
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("PrimaryConnection", "o", nm_get_primary, 0, 0),
        SD_BUS_PROPERTY("ActiveConnections", "ao", nm_get_active, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable active[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Dhcp4Config", "o", nm_get_config, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable config[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Options", "a{sv}", nm_get_options, 0, 0),
        SD_BUS_VTABLE_END,
    };
    if (svc.ok()) {
        sd_bus_slot* s = nullptr;
        sd_bus_add_object_vtable(svc.bus(), &s, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                 manager, this);
        slots.push_back(s);
        for (size_t i = 0; i < conns.size(); ++i) {
            sd_bus_add_object_vtable(svc.bus(), &s, nm_active_path(i).c_str(),
                                     "org.freedesktop.NetworkManager.Connection.Active", active, this);
            slots.push_back(s);
            sd_bus_add_object_vtable(svc.bus(), &s, nm_config_path(i).c_str(),
                                     "org.freedesktop.NetworkManager.DHCP4Config", config, this);
            slots.push_back(s);
        }
    }
    svc.start();
}

fake_network_manager::~fake_network_manager()
{
    svc.run([&](sd_bus*) {
        for (auto* s : slots)
            sd_bus_slot_unref(s);
    });
}
