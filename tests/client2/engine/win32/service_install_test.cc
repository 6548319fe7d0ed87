#include "client2/engine/win32/service_install.h"

#include <gtest/gtest.h>

#include "platform/program_path.h"
#include "platform/systemd_manager.h"
#include "support/fake_systemd.h"
#include "support/log_capture.h"
#include "support/private_bus.h"
#include "support/temp_root.h"

namespace {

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
