/*
 * Checks how environment variables steer file locations: TARNELL_ROOT is put before absolute
 * paths, and the XDG variables choose the per-user folders. Each step sets the variables it needs
 * just before the call, so the lookups must read the environment every time.
 */
#include "platform/paths.h"
#include "platform/special_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(paths, everything_lies_under_the_root)
{
    setenv("TARNELL_ROOT", "/tmp/r/", 1);
    // The root's trailing slash is dropped, so the join has one slash; a root of "/" adds nothing.
    EXPECT_EQ(root_path("/var/lib/tarnell-2"), "/tmp/r/var/lib/tarnell-2");
    setenv("TARNELL_ROOT", "/", 1);
    EXPECT_EQ(root_path("/var/lib/tarnell-2"), "/var/lib/tarnell-2");
    unsetenv("TARNELL_ROOT");
    EXPECT_EQ(tarnell_root(), "");
}

TEST(paths, special_folders_follow_xdg)
{
    std::string p;
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    ASSERT_TRUE(shell_special_folder(special_folder::app_data, p));
    EXPECT_EQ(p, "/x/config");
    ASSERT_TRUE(shell_special_folder(special_folder::local_app_data, p));
    EXPECT_EQ(p, "/x/data");
    // A relative value is not a base directory: the default applies.
    setenv("XDG_DATA_HOME", "rel", 1);
    setenv("HOME", "/home/u", 1);
    ASSERT_TRUE(shell_special_folder(special_folder::local_app_data, p));
    EXPECT_EQ(p, "/home/u/.local/share");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}
