#include "platform/paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(paths, everything_lies_under_the_root)
{
    setenv("TARNELL_ROOT", "/tmp/r/", 1);
    EXPECT_EQ(root_path("/var/lib/tarnell-2"), "/tmp/r/var/lib/tarnell-2");
    setenv("TARNELL_ROOT", "/", 1);
    EXPECT_EQ(root_path("/var/lib/tarnell-2"), "/var/lib/tarnell-2");
    unsetenv("TARNELL_ROOT");
    EXPECT_EQ(tarnell_root(), "");
}
