#include "client2/engine/win32/service_install.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "platform/program_path.h"
#include "platform/systemd_manager.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/temp_root.h"

namespace {

const char* const unit_path = "/org/freedesktop/systemd1/unit/tarnell_2d2_2eservice";

// systemd's Manager as far as the installer uses it, with one unit. Like
// systemd it knows the unit's file only after a reload; starts and stops
// settle at once. `calls` lists what changed something.
struct fake_systemd {
    bus_service svc{"org.freedesktop.systemd1"};
    std::vector<sd_bus_slot*> slots;
    std::vector<std::string> calls;
    bool loaded = false;
    std::string active = "inactive";
    bool start_fails = false;

    static fake_systemd& of(void* p) { return *static_cast<fake_systemd*>(p); }

    static int load_unit(sd_bus_message* m, void*, sd_bus_error*)
    {
        return sd_bus_reply_method_return(m, "o", unit_path);
    }
    static int start_unit(sd_bus_message* m, void* self, sd_bus_error*)
    {
        const char *name, *mode;
        sd_bus_message_read(m, "ss", &name, &mode);
        of(self).calls.push_back(std::string("StartUnit ") + name + " " + mode);
        of(self).active = of(self).start_fails ? "failed" : "active";
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }
    static int stop_unit(sd_bus_message* m, void* self, sd_bus_error*)
    {
        const char *name, *mode;
        sd_bus_message_read(m, "ss", &name, &mode);
        of(self).calls.push_back(std::string("StopUnit ") + name + " " + mode);
        of(self).active = "inactive";
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/2");
    }
    static int reload(sd_bus_message* m, void* self, sd_bus_error*)
    {
        of(self).calls.push_back("Reload");
        of(self).loaded = systemd_unit_exists("tarnell-2.service");
        return sd_bus_reply_method_return(m, "");
    }
    static std::string files_of(sd_bus_message* m)
    {
        std::string all;
        const char* f;
        sd_bus_message_enter_container(m, 'a', "s");
        while (sd_bus_message_read(m, "s", &f) > 0)
            all += f;
        sd_bus_message_exit_container(m);
        return all;
    }
    static int enable(sd_bus_message* m, void* self, sd_bus_error*)
    {
        std::string files = files_of(m);
        int runtime, force;
        sd_bus_message_read(m, "bb", &runtime, &force);
        of(self).calls.push_back("EnableUnitFiles " + files + " " + std::to_string(runtime) + " " +
                                 std::to_string(force));
        return sd_bus_reply_method_return(m, "ba(sss)", 1, 0);
    }
    static int disable(sd_bus_message* m, void* self, sd_bus_error*)
    {
        std::string files = files_of(m);
        of(self).calls.push_back("DisableUnitFiles " + files);
        return sd_bus_reply_method_return(m, "a(sss)", 0);
    }
    static int get_load(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*)
    {
        return sd_bus_message_append(reply, "s", of(self).loaded ? "loaded" : "not-found");
    }
    static int get_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                          sd_bus_error*)
    {
        return sd_bus_message_append(reply, "s", of(self).active.c_str());
    }
    static int get_job(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "(uo)", 0, "/");
    }

    fake_systemd()
    {
        static const sd_bus_vtable manager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("LoadUnit", "s", "o", load_unit, 0),
            SD_BUS_METHOD("StartUnit", "ss", "o", start_unit, 0),
            SD_BUS_METHOD("StopUnit", "ss", "o", stop_unit, 0),
            SD_BUS_METHOD("Reload", "", "", reload, 0),
            SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", enable, 0),
            SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", disable, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable unit[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("LoadState", "s", get_load, 0, 0),
            SD_BUS_PROPERTY("ActiveState", "s", get_active, 0, 0),
            SD_BUS_PROPERTY("Job", "(uo)", get_job, 0, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_slot* s = nullptr;
        sd_bus_add_object_vtable(svc.bus(), &s, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                 manager, this);
        slots.push_back(s);
        sd_bus_add_object_vtable(svc.bus(), &s, unit_path, "org.freedesktop.systemd1.Unit", unit, this);
        slots.push_back(s);
        svc.start();
    }
    ~fake_systemd()
    {
        svc.run([&](sd_bus*) {
            for (auto* s : slots)
                sd_bus_slot_unref(s);
        });
    }
    std::vector<std::string> take_calls()
    {
        std::vector<std::string> c;
        svc.run([&](sd_bus*) { c.swap(calls); });
        return c;
    }
};

struct fake_service : service {
    const char* name() override { return "Tarnell2Svc"; }
    const char* display_name() override { return "Tarnell Tunneling Engine"; }
    bool init(bool) override { return false; }
    bool poll() override { return false; }
    void cleanup() override {}
};

class service_install_test : public ::testing::Test {
protected:
    int install(std::string& out)
    {
        testing::internal::CaptureStdout();
        int rc = service_install(svc);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    int uninstall(std::string& out)
    {
        testing::internal::CaptureStdout();
        int rc = service_uninstall(svc);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }

    log_capture cap;
    temp_root root;
    fake_service svc;
};

} // namespace

TEST_F(service_install_test, installs_enables_and_starts_then_removes)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_systemd systemd;
    std::string out;
    EXPECT_EQ(install(out), 0);
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(systemd.take_calls(), (std::vector<std::string>{"Reload", "EnableUnitFiles tarnell-2.service 0 1",
                                                               "StartUnit tarnell-2.service replace"}));
    std::string unit = temp_dir::read(root.at("/etc/systemd/system/tarnell-2.service"));
    EXPECT_NE(unit.find("Description=Tarnell Tunneling Engine\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + os_program_path() + "\" -s\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos) << unit;

    // Installing over a running service stops and removes it first.
    EXPECT_EQ(install(out), 0);
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(systemd.take_calls(),
              (std::vector<std::string>{"StopUnit tarnell-2.service replace", "DisableUnitFiles tarnell-2.service",
                                        "Reload", "EnableUnitFiles tarnell-2.service 0 1",
                                        "StartUnit tarnell-2.service replace"}));

    EXPECT_EQ(uninstall(out), 0);
    EXPECT_EQ(out, "uninstalling .. ok\n");
    EXPECT_EQ(systemd.take_calls(), (std::vector<std::string>{"StopUnit tarnell-2.service replace",
                                                               "DisableUnitFiles tarnell-2.service", "Reload"}));
    EXPECT_FALSE(temp_dir::exists(root.at("/etc/systemd/system/tarnell-2.service")));

    EXPECT_EQ(uninstall(out), 0);
    EXPECT_EQ(out, "not installed\n");
    EXPECT_TRUE(systemd.take_calls().empty());
}

TEST_F(service_install_test, a_service_that_fails_to_start_is_exit_code_12)
{
    private_bus bus;
    fake_systemd systemd;
    systemd.svc.run([&](sd_bus*) { systemd.start_fails = true; });
    std::string out;
    EXPECT_EQ(install(out), 12);
    EXPECT_EQ(out, "ok, but failed to start to the service\n\n");
}

TEST_F(service_install_test, without_a_service_manager)
{
    std::string out;
    {
        // A bus without systemd on it: its state cannot be read.
        private_bus bus;
        EXPECT_EQ(uninstall(out), 12);
        EXPECT_EQ(out.rfind("\nerror: OpenService() failed with ", 0), 0u) << out;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root.at("/no-bus")).c_str(), 1);
    EXPECT_EQ(install(out), 11);
    EXPECT_EQ(out.rfind("\nerror: OpenSCManager() failed with ", 0), 0u) << out;
    EXPECT_EQ(uninstall(out), 11);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
