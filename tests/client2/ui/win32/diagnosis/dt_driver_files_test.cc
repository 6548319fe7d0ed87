// The driver test on a temporary tree that stands for the device node,
// sysfs and the module lists, and once on this machine.

#include "client2/ui/win32/diagnosis/dt_driver_files.h"

#include "client2/ui/text/lng.h"
#include "diag_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Runs the driver test on a made-up tree that is completed step by step, then on the real system.
// The steps build on each other: first node and module are both missing, then the module is
// listed, then the node is made, and each step must remove just its own details line.
TEST(dt_driver_files, each_missing_piece_is_a_details_line)
{
    ASSERT_TRUE(lng_parse(""));
    temp_dir dir;
    // The last value is the kernel release, which selects the folder below the module tree. The
    // sys path is never created, so only the module list can show the driver.
    tun_driver_places places{dir.file("tun"), dir.file("sys"), dir.file("modules"), "6.1.0-test"};
    std::filesystem::create_directories(places.modules + "/6.1.0-test");
    auto run = [&] {
        diag_recorder rec;
        DTDriverFiles test(&rec, places);
        test.run();
        EXPECT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.go_on);
        EXPECT_EQ(rec.name, "Driver");
        return rec;
    };

    diag_recorder rec = run();
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_EQ(rec.info, "Tarnell client needs to be reinstalled");
    EXPECT_EQ(rec.details, "\n\tFile not found: " + places.node + "\n\tFile not found: " + places.modules +
                               "/6.1.0-test/kernel/drivers/net/tun.ko");
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking: " + places.node, "Checking: tun"}));

    // The driver as a module of this kernel; the node still missing.
    temp_dir::write(places.modules + "/6.1.0-test/modules.dep", "kernel/drivers/net/tun.ko.xz:\n");
    rec = run();
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_EQ(rec.details, "\n\tFile not found: " + places.node);

    // Comes last so that the checks above still run without root.
    if (mknod(places.node.c_str(), S_IFCHR | 0600, makedev(10, 200)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    rec = run();
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_EQ(rec.info, "OK");
    EXPECT_EQ(rec.details, "");
}

TEST(dt_driver_files, this_machine)
{
    struct stat sb;
    if (stat("/dev/net/tun", &sb) != 0)
        GTEST_SKIP() << "this machine has no /dev/net/tun";
    ASSERT_TRUE(lng_parse(""));
    diag_recorder rec;
    DTDriverFiles test(&rec);
    test.run();
    EXPECT_EQ(rec.code(), DIAG_green) << rec.details;
    EXPECT_EQ(rec.info, "OK");
}
