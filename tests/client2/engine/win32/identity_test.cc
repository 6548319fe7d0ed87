#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include "client2/engine/win32/azure_probe.h"
#include "client2/engine/win32/computer_id.h"
#include "client2/engine/win32/domain_role.h"
#include "platform/registry.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/private_bus.h"
#include "support/temp_root.h"

TEST(computer_id, identifiers_in_the_machine_registry)
{
    log_capture cap;
    temp_root root;
    // Filled with junk so that the empty strings below prove the load overwrote them.
    std::string product = "x", machine = "y";
    // None stored yet: empty, and no failure.
    EXPECT_TRUE(computer_guid_load(product, machine));
    EXPECT_EQ(product, "");
    EXPECT_EQ(machine, "");

    computer_guid_save("{product}", std::string("{machine}"));
    EXPECT_TRUE(computer_guid_load(product, machine));
    EXPECT_EQ(product, "{product}");
    EXPECT_EQ(machine, "{machine}");
    // With nullopt for the machine the stored value is left alone, so the load below still finds
    // "{machine}" beside the new product.
    computer_guid_save("{product 2}", std::nullopt);
    EXPECT_TRUE(computer_guid_load(product, machine));
    EXPECT_EQ(product, "{product 2}");
    EXPECT_EQ(machine, "{machine}");

    // A value of the wrong type fails the load, with the assertion.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, "SOFTWARE\\Brantor, Inc.", "ComputerGUID", REG_expand_sz,
                              "{machine}"));
    // Drops what the earlier loads logged, so the assertion text found below can only come from
    // this load.
    cap.clear();
    EXPECT_FALSE(computer_guid_load(product, machine));
    EXPECT_TRUE(cap.contains("assert type == REG_sz in ")) << cap.text();
}

// The name is the part before the first dot, in upper case and cut to 15 characters: the 28 of
// "a-very-long-host-name-indeed" end at "A-VERY-LONG-HOS".
TEST(computer_id, computer_name_is_the_short_host_name)
{
    const struct {
        const char* host;
        const char* name;
    } cases[] = {
        {"build-7.example.org", "BUILD-7"},
        {"Laptop", "LAPTOP"},
        {"a-very-long-host-name-indeed", "A-VERY-LONG-HOS"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(computer_name_of(c.host), c.name) << c.host;
    EXPECT_FALSE(win32_get_computer_name().empty());
}

namespace {

// realmd with one realm, joined or not.
struct fake_realmd {
    bus_service svc{"org.freedesktop.realmd"};
    sd_bus_slot* slots[2] = {};
    // Borrowed, not copied: the caller's string must outlive the object, as the literals used here
    // do.
    const char* configured;

    static int realms(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "ao", 1, "/org/freedesktop/realmd/Sssd/example_com");
    }
    // self is the fake_realmd passed as userdata at registration; the property's offset of 0
    // leaves that pointer unchanged.
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "s", static_cast<fake_realmd*>(self)->configured);
    }
    explicit fake_realmd(const char* c) : configured(c)
    {
        // The vtables are static because sd-bus keeps pointing to them after the constructor
        // returns.
        static const sd_bus_vtable provider[] = {
            SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Realms", "ao", realms, 0, 0), SD_BUS_VTABLE_END};
        static const sd_bus_vtable realm[] = {
            SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Configured", "s", get, 0, 0), SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(svc.bus(), &slots[0], "/org/freedesktop/realmd", "org.freedesktop.realmd.Provider",
                                 provider, this);
        sd_bus_add_object_vtable(svc.bus(), &slots[1], "/org/freedesktop/realmd/Sssd/example_com",
                                 "org.freedesktop.realmd.Realm", realm, this);
        svc.start();
    }
    ~fake_realmd()
    {
        // The slots are released through svc while it still exists; as a member it is destroyed
        // only after this body.
        svc.run([&](sd_bus*) {
            sd_bus_slot_unref(slots[0]);
            sd_bus_slot_unref(slots[1]);
        });
    }
};

} // namespace

TEST(domain_role, only_a_machine_outside_a_domain_may_be_a_gateway)
{
    log_capture cap;
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    {
        fake_realmd realmd("org.freedesktop.realmd.KerberosMembership");
        EXPECT_FALSE(win32_check_domain_role(false));
    }
    {
        fake_realmd realmd("");
        EXPECT_TRUE(win32_check_domain_role(false));
        // A finished cloud-host check with the account's marker: never.
        EXPECT_FALSE(win32_check_domain_role(true));
    }
    // No realmd at all: stand-alone.
    EXPECT_TRUE(win32_check_domain_role(false));
    EXPECT_FALSE(cap.contains("assert"));
}

TEST(azure_probe, retries_a_failed_listing_five_times)
{
    log_capture cap;
    azure_probe_state avc;
    avc.is_cloud = true; // untouched when no probe ran
    int probes = 0;
    // A false return asks for another attempt: one first call and five retries make the 6 probes,
    // and is_cloud keeps its earlier value.
    azure_check_thread(avc, [&](bool& found) {
        ++probes;
        found = false;
        return false;
    });
    EXPECT_EQ(probes, 6);
    EXPECT_FALSE(avc.ready);
    EXPECT_TRUE(avc.is_cloud);
    EXPECT_FALSE(avc.thread_running);
    EXPECT_EQ(cap.text(), "avc: retry 2, [1]\navc: retry 2, [2]\navc: retry 2, [3]\navc: retry 2, [4]\n"
                          "avc: retry 2, [5]\n");
}

TEST(azure_probe, thread_reports_what_the_probe_found)
{
    log_capture cap;
    const struct {
        // Needs one entry for each attempt, as the lambda indexes it unchecked: {false, false,
        // true} is used up by the third call, which ends the retries.
        std::vector<bool> ran; // per attempt
        bool found;
        bool ready, is_cloud;
        const char* last_log;
    } cases[] = {
        {{true}, true, true, true, "avc: true 2\n"},
        {{true}, false, false, false, "avc: false 2\n"},
        {{false, false, true}, true, true, true, "avc: true 2\n"},
    };
    for (auto& c : cases) {
        cap.clear();
        azure_probe_state avc;
        size_t attempt = 0;
        // Declared after avc and attempt, which the thread uses by reference, so it is destroyed
        // before them.
        azure_probe_thread t;
        ASSERT_TRUE(t.start(avc, [&](bool& found) {
            found = c.found;
            return c.ran[attempt++];
        }));
        pollfd p = {t.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        // The results are read only after the join, when the thread can no longer write to avc.
        t.join();
        EXPECT_EQ(avc.ready, c.ready);
        EXPECT_EQ(avc.is_cloud, c.is_cloud);
        EXPECT_FALSE(avc.thread_running);
        EXPECT_EQ(cap.writes().back(), c.last_log);
    }

    // A machine without DHCP-managed links: the probe runs and finds nothing.
    netns ns("avc");
    ASSERT_TRUE(ns.ok());
    // Both start as the opposite of what is expected, so a probe that set nothing would fail the
    // checks.
    bool ran = false, found = true;
    ns.enter([&] { ran = azure_dhcp_probe(found); });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(found);
}
