#include "platform/dhcp_wpad.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "support/private_bus.h"
#include "support/temp_dir.h"

#include <map>

namespace {

// NetworkManager with active connections whose DHCPv4 options the test
// chooses; a connection without options has no DHCPv4 configuration ("/").
struct fake_network_manager {
    struct connection {
        bool dhcp = true;
        std::map<std::string, std::string> options;
    };
    bus_service svc{"org.freedesktop.NetworkManager"};
    std::vector<connection> conns;
    int primary = -1;
    std::vector<sd_bus_slot*> slots;

    static std::string active_path(size_t i) { return "/org/freedesktop/NetworkManager/ActiveConnection/" + std::to_string(i + 1); }
    static std::string config_path(size_t i) { return "/org/freedesktop/NetworkManager/DHCP4Config/" + std::to_string(i + 1); }

    // The connection's index from an object path that ends in its number.
    static size_t index_of(const char* path)
    {
        std::string p = path;
        return std::stoul(p.substr(p.rfind('/') + 1)) - 1;
    }
    static int get_primary(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*)
    {
        auto* f = static_cast<fake_network_manager*>(self);
        return sd_bus_message_append(reply, "o", f->primary < 0 ? "/" : active_path(size_t(f->primary)).c_str());
    }
    static int get_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*)
    {
        auto* f = static_cast<fake_network_manager*>(self);
        int r = sd_bus_message_open_container(reply, 'a', "o");
        for (size_t i = 0; r >= 0 && i < f->conns.size(); ++i)
            r = sd_bus_message_append(reply, "o", active_path(i).c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int get_config(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*)
    {
        auto* f = static_cast<fake_network_manager*>(self);
        size_t i = index_of(path);
        return sd_bus_message_append(reply, "o", f->conns[i].dhcp ? config_path(i).c_str() : "/");
    }
    static int get_options(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*)
    {
        auto* f = static_cast<fake_network_manager*>(self);
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        for (auto& [k, v] : f->conns[index_of(path)].options)
            if (r >= 0)
                r = sd_bus_message_append(reply, "{sv}", k.c_str(), "s", v.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }

    fake_network_manager(std::vector<connection> c, int primary_index) : conns(std::move(c)), primary(primary_index)
    {
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("PrimaryConnection", "o", get_primary, 0, 0),
            SD_BUS_PROPERTY("ActiveConnections", "ao", get_active, 0, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable active[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Dhcp4Config", "o", get_config, 0, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable config[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Options", "a{sv}", get_options, 0, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_slot* s = nullptr;
        sd_bus_add_object_vtable(svc.bus(), &s, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                 manager, this);
        slots.push_back(s);
        for (size_t i = 0; i < conns.size(); ++i) {
            sd_bus_add_object_vtable(svc.bus(), &s, active_path(i).c_str(),
                                     "org.freedesktop.NetworkManager.Connection.Active", active, this);
            slots.push_back(s);
            sd_bus_add_object_vtable(svc.bus(), &s, config_path(i).c_str(),
                                     "org.freedesktop.NetworkManager.DHCP4Config", config, this);
            slots.push_back(s);
        }
        svc.start();
    }
    ~fake_network_manager()
    {
        svc.run([&](sd_bus*) {
            for (auto* s : slots)
                sd_bus_slot_unref(s);
        });
    }
};

} // namespace

TEST(dhcp_wpad, network_manager_primary_connection_first)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    std::string url = "unchanged";
    // No NetworkManager on the bus.
    EXPECT_FALSE(dhcp_wpad_from_network_manager(url));

    using conn = fake_network_manager::connection;
    const conn plain{true, {{"ip_address", "10.1.0.5"}, {"domain_name", "corp.test"}}};
    const struct {
        const char* what;
        std::vector<conn> conns;
        int primary;
        const char* want; // nullptr: nothing found
    } cases[] = {
        {"the primary connection's option wins",
            {{true, {{"wpad", "http://other/wpad.dat"}}}, {true, {{"wpad", "http://primary/wpad.dat\n"}}}}, 1,
            "http://primary/wpad.dat"},
        {"a primary without DHCP gives way to the others", {{true, {{"wpad", "http://other/x.pac"}}}, {false, {}}}, 1,
            "http://other/x.pac"},
        {"no primary connection", {plain, {true, {{"wpad", "http://b/"}}}}, -1, "http://b/"},
        {"no option anywhere", {plain, {false, {}}}, 0, nullptr},
        {"an empty option", {{true, {{"wpad", ""}}}}, 0, nullptr},
    };
    for (auto& c : cases) {
        fake_network_manager nm(c.conns, c.primary);
        ASSERT_TRUE(nm.svc.ok());
        url = "unchanged";
        EXPECT_EQ(dhcp_wpad_from_network_manager(url), c.want != nullptr) << c.what;
        EXPECT_EQ(url, c.want ? c.want : "unchanged") << c.what;
    }
}

TEST(dhcp_wpad, networkd_lease_files)
{
    const struct {
        const char* text;
        const char* want; // nullptr: nothing found
    } cases[] = {
        // "http://w/p.pac" with the zero byte many servers end a text with.
        {"# This is private data. Do not parse.\nADDRESS=10.1.0.5\nOPTION_252=687474703a2f2f772f702e70616300\n",
            "http://w/p.pac"},
        {"OPTION_252=687474703A2F2F772F\n", "http://w/"},
        {"ADDRESS=10.1.0.5\nOPTION_249=0a\n", nullptr},
        {"OPTION_252=6874740\n", nullptr},  // odd length
        {"OPTION_252=zz\n", nullptr},
        {"OPTION_252=0000\n", nullptr},
        {"XOPTION_252=41\n", nullptr},
    };
    for (auto& c : cases) {
        std::string url = "unchanged";
        EXPECT_EQ(dhcp_lease_wpad(c.text, url), c.want != nullptr) << c.text;
        EXPECT_EQ(url, c.want ? c.want : "unchanged") << c.text;
    }

    // The folder: files named by link index, the lowest index with the
    // option first; other files are not leases.
    temp_dir leases;
    temp_dir::write(leases.file("12"), "OPTION_252=687474703a2f2f7477656c76652f\n");
    temp_dir::write(leases.file("3"), "ADDRESS=10.1.0.5\n");
    temp_dir::write(leases.file("7"), "OPTION_252=687474703a2f2f736576656e2f\n");
    temp_dir::write(leases.file("1.tmp"), "OPTION_252=687474703a2f2f746d702f\n");
    std::string url;
    EXPECT_TRUE(dhcp_wpad_from_leases(leases.path(), url));
    EXPECT_EQ(url, "http://seven/");
    EXPECT_FALSE(dhcp_wpad_from_leases(leases.file("missing"), url));
}
