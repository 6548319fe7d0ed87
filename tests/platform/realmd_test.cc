#include "platform/realmd.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "support/private_bus.h"

namespace {

// realmd's provider with realms whose "Configured" value the test chooses;
// a realm given as nullptr answers with a value of the wrong type.
struct fake_realmd {
    bus_service svc{"org.freedesktop.realmd"};
    // Runs parallel to paths: the realm at paths[i] answers with configured[i], so both must keep
    // the same order.
    std::vector<const char*> configured;
    std::vector<std::string> paths;
    std::vector<sd_bus_slot*> slots;

    static int get_realms(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*)
    {
        auto* f = static_cast<fake_realmd*>(self);
        int r = sd_bus_message_open_container(reply, 'a', "o");
        // With no realms nothing is appended and the reply is an empty array; once an append
        // fails, the rest are skipped and the error is returned.
        for (auto& p : f->paths)
            if (r >= 0)
                r = sd_bus_message_append(reply, "o", p.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int get_configured(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                              sd_bus_error*)
    {
        auto* f = static_cast<fake_realmd*>(self);
        // One getter serves several realm objects, told apart by object path: a path ending in
        // realm1 matches at i = 1 and yields configured[1].
        for (size_t i = 0; i < f->paths.size(); ++i)
            if (f->paths[i] == path)
                return sd_bus_message_append(reply, "s", f->configured[i] ? f->configured[i] : "");
        return -ENOENT;
    }
    static int get_flag(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "b", 1);
    }

    explicit fake_realmd(std::vector<const char*> realms) : configured(std::move(realms))
    {
        static const sd_bus_vtable provider[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Realms", "ao", get_realms, 0, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable realm[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Configured", "s", get_configured, 0, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable bad_realm[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Configured", "b", get_flag, 0, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_slot* s = nullptr;
        // The getters get this back as their user data, so the object must stay at its address
        // while the slots live.
        sd_bus_add_object_vtable(svc.bus(), &s, "/org/freedesktop/realmd", "org.freedesktop.realmd.Provider",
                                 provider, this);
        slots.push_back(s);
        for (size_t i = 0; i < configured.size(); ++i) {
            paths.push_back("/org/freedesktop/realmd/Sssd/realm" + std::to_string(i));
            sd_bus_add_object_vtable(svc.bus(), &s, paths.back().c_str(), "org.freedesktop.realmd.Realm",
                                     configured[i] ? realm : bad_realm, this);
            slots.push_back(s);
        }
        svc.start();
    }
    ~fake_realmd()
    {
        // The body of a destructor runs before members are destroyed, so svc still works here and
        // the slots are released ahead of it.
        svc.run([&](sd_bus*) {
            for (auto* s : slots)
                sd_bus_slot_unref(s);
        });
    }
};

} // namespace

TEST(realmd, membership_from_the_configured_realms)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    std::string detail;
    // No realmd on the bus at all.
    EXPECT_EQ(realmd_membership(detail), realm_membership::standalone) << detail;

    const struct {
        std::vector<const char*> realms;
        // A realm that cannot be read gives unknown only when no other realm is a member; beside a
        // joined one it does not matter.
        realm_membership want;
    } cases[] = {
        {{}, realm_membership::standalone},
        {{"", ""}, realm_membership::standalone}, // discovered, never joined
        {{"", "org.freedesktop.realmd.KerberosMembership"}, realm_membership::member},
        {{nullptr}, realm_membership::unknown},
        {{nullptr, "org.freedesktop.realmd.KerberosMembership"}, realm_membership::member},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        fake_realmd realmd(cases[i].realms);
        ASSERT_TRUE(realmd.svc.ok());
        EXPECT_EQ(realmd_membership(detail), cases[i].want) << "case " << i << ": " << detail;
    }
}
