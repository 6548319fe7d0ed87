// The kernel's TAP support as a user reads it: the device node and the tun
// driver, in a temporary tree that stands for /dev, /sys and the module
// lists, and once on this machine.

#include "platform/tun_driver.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct tun_tree {
    temp_dir dir;
    tun_driver_places places;

    tun_tree()
    {
        places.node = dir.file("tun");
        places.sys = dir.file("sys");
        places.modules = dir.file("modules");
        places.release = "6.1.0-test";
        std::filesystem::create_directories(places.sys);
        std::filesystem::create_directories(places.modules + "/6.1.0-test");
    }
    std::string list(const char* name) const { return places.modules + "/6.1.0-test/" + name; }
};

} // namespace

TEST(tun_driver, the_node_must_be_the_character_device_10_200)
{
    tun_tree t;
    EXPECT_FALSE(tun_driver_inspect(t.places).node_ok);
    temp_dir::write(t.places.node, "");
    EXPECT_FALSE(tun_driver_inspect(t.places).node_ok);
    unlink(t.places.node.c_str());
    if (mknod(t.places.node.c_str(), S_IFCHR | 0600, makedev(10, 200)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    EXPECT_TRUE(tun_driver_inspect(t.places).node_ok);
    unlink(t.places.node.c_str());
    ASSERT_EQ(mknod(t.places.node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    EXPECT_FALSE(tun_driver_inspect(t.places).node_ok);
}

TEST(tun_driver, the_driver_is_loaded_built_in_or_a_module)
{
    const std::string long_line = std::string(5000, 'a') + " kernel/drivers/net/tun.ko\n";
    const struct {
        const char* what;
        const char* misc;    // a folder under sys, or null
        const char* builtin; // modules.builtin, or null
        const char* dep;     // modules.dep, or null
        bool loaded, built_in, module;
        const char* module_path; // under modules/6.1.0-test
    } cases[] = {
        {"nothing", nullptr, nullptr, nullptr, false, false, false, "kernel/drivers/net/tun.ko"},
        {"misc device", "class/misc/tun", nullptr, nullptr, true, false, false, "kernel/drivers/net/tun.ko"},
        {"module loaded", "module/tun", nullptr, nullptr, true, false, false, "kernel/drivers/net/tun.ko"},
        {"built in", nullptr, "kernel/fs/ext4/ext4.ko\nkernel/drivers/net/tun.ko\n", nullptr, false, true, false,
         "kernel/drivers/net/tun.ko"},
        {"module", nullptr, "kernel/fs/ext4/ext4.ko\n",
         "kernel/drivers/net/tap.ko: kernel/net/core/x.ko\nkernel/drivers/net/tun.ko.zst:\n", false, false, true,
         "kernel/drivers/net/tun.ko.zst"},
        // Names that only look alike are other modules.
        {"look-alikes", nullptr, "kernel/drivers/net/xtun.ko\n",
         "kernel/drivers/net/tun.kox:\nkernel/drivers/net/tunnel.ko: a/tun.ko\n", false, false, false,
         "kernel/drivers/net/tun.ko"},
        // The end of a line longer than the reader's piece is no entry.
        {"long line", nullptr, nullptr, long_line.c_str(), false,
         false, false, "kernel/drivers/net/tun.ko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tun_tree t;
        if (c.misc)
            std::filesystem::create_directories(t.places.sys + "/" + c.misc);
        if (c.builtin)
            temp_dir::write(t.list("modules.builtin"), c.builtin);
        if (c.dep)
            temp_dir::write(t.list("modules.dep"), c.dep);
        tun_driver_state st = tun_driver_inspect(t.places);
        EXPECT_EQ(st.loaded, c.loaded);
        EXPECT_EQ(st.built_in, c.built_in);
        EXPECT_EQ(st.module, c.module);
        EXPECT_EQ(st.driver_ok(), c.loaded || c.built_in || c.module);
        EXPECT_EQ(st.release, "6.1.0-test");
        EXPECT_EQ(st.module_path, t.list(c.module_path));
    }
}

TEST(tun_driver, this_machine)
{
    struct stat sb;
    if (stat("/dev/net/tun", &sb) != 0)
        GTEST_SKIP() << "this machine has no /dev/net/tun";
    tun_driver_state st = tun_driver_inspect();
    EXPECT_TRUE(st.node_ok);
    // A node that works means the driver is in the kernel.
    EXPECT_TRUE(st.driver_ok());
    EXPECT_FALSE(st.release.empty());
}
