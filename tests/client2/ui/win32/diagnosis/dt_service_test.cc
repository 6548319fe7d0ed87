// The engine service's test against a private system bus with a fake
// systemd: one case per state, and every way of not finding the service.
// The test runs only without an engine: every state but a running service
// first says that the engine is not running.

#include "client2/ui/win32/diagnosis/dt_service.h"

#include "client2/ui/text/lng.h"
#include "diag_recorder.h"
#include "support/fake_systemd.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct dt_service_test : ::testing::Test {
    log_capture log;
    diag_recorder rec;
    DTService test{&rec, 500};

    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
    void run()
    {
        rec = diag_recorder{};
        test.result = DIAG_green;
        test.run();
        ASSERT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.go_on);
        EXPECT_TRUE(rec.details.empty());
        EXPECT_EQ(rec.name.rfind("Tarnell service", 0), 0u) << rec.name;
    }
};

} // namespace

TEST_F(dt_service_test, the_units_state_as_the_service_state)
{
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_systemd systemd;
    const struct {
        const char* active;
        const char* freezer;
        const char* info;
        uint32_t level;
    } cases[] = {
        {"active", "running", "Service status: Running", DIAG_green},
        {"reloading", "running", "Service status: Running", DIAG_green},
        {"active", "frozen", "The engine is not running - Service status: Paused", DIAG_yellow},
        {"active", "freezing", "The engine is not running - Service status: Attempting to pause", DIAG_yellow},
        {"active", "thawing", "The engine is not running - Service status: Attempting to resume", DIAG_yellow},
        {"activating", "running", "The engine is not running - Service status: Starting", DIAG_yellow},
        {"deactivating", "running", "The engine is not running - Service status: Stopping", DIAG_yellow},
        {"inactive", "running", "The engine is not running - Service status: Stopped", DIAG_yellow},
        {"failed", "running", "The engine is not running - Service status: Stopped", DIAG_yellow},
        {"maintenance", "running", "The engine is not running - Service status: ", DIAG_green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.active) + " " + c.freezer);
        systemd.set_unit("loaded", c.active, c.freezer);
        run();
        EXPECT_EQ(rec.info, c.info);
        EXPECT_EQ(rec.code(), c.level);
        EXPECT_EQ(rec.progress,
                  (std::vector<std::string>{"Opening service manager", "Opening Tarnell service", "Querying status"}));
    }

    // Another language carries the English words.
    ASSERT_TRUE(lng_parse("IDS_LANGUAGE = \"de\"\nIDS_DT_SERVICE_STATUS_SOPPED = \"Angehalten\"\n"));
    systemd.set_unit("loaded", "inactive");
    run();
    EXPECT_EQ(rec.info, "The engine is not running (The engine is not running) - "
                        "Service status:  (Service status: )Angehalten (Stopped)");
    EXPECT_EQ(rec.name, "Tarnell service (Tarnell service)");
    lng_parse("");
}

TEST_F(dt_service_test, every_way_of_not_finding_the_service_is_red)
{
    temp_dir dir;
    {
        private_bus bus;
        fake_systemd systemd;
        // No such unit.
        run();
        EXPECT_EQ(rec.info, "The engine is not running - Service not found");
        EXPECT_EQ(rec.code(), DIAG_red);
        // The unit went away between the lookup and the query.
        systemd.set_unit("loaded", "active");
        systemd.svc.run([&](sd_bus*) { systemd.properties_fail = true; });
        run();
        EXPECT_EQ(rec.info, "The engine is not running - Service not found");
        EXPECT_EQ(rec.code(), DIAG_red);
        // A manager that never answers: the call's time-out ends the wait.
        systemd.svc.run([&](sd_bus*) { systemd.hang = true; });
        run();
        EXPECT_EQ(rec.info, "The engine is not running - Service not found");
        EXPECT_EQ(rec.code(), DIAG_red);
    }
    {
        // A bus without systemd on it.
        private_bus bus;
        run();
        EXPECT_EQ(rec.info, "The engine is not running - Service not found");
        EXPECT_EQ(rec.code(), DIAG_red);
    }
    // No bus at all.
    const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
    run();
    EXPECT_EQ(rec.info, "The engine is not running - Service not found");
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Opening service manager", "Opening Tarnell service"}));
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
