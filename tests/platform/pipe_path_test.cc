/*
 * Checks the mapping from Windows-style pipe names to socket paths below TARNELL_ROOT. The prefix
 * matches in either case, absolute paths pass unchanged, and an empty result means the name was
 * refused.
 */
#include "platform/pipe_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(pipe_path, maps_pipe_names_into_the_engine_run_folder)
{
    const char* old = getenv("TARNELL_ROOT");
    std::string saved = old ? old : "";
    setenv("TARNELL_ROOT", "/tmp/root/", 1);
    struct row {
        // A std::string, not a char pointer, so that the row with a NUL keeps its full 12
        // characters: 9 of prefix and 3 of name.
        std::string name;
        std::string path;
    } rows[] = {
        {"\\\\.\\pipe\\Tarnell2.Rpc", "/tmp/root/run/tarnell-2/Tarnell2.Rpc"},
        {"\\\\.\\PIPE\\other", "/tmp/root/run/tarnell-2/other"},
        {"/srv/tarnell.sock", "/srv/tarnell.sock"},
        // Names that would leave the folder, or name no socket at all.
        {"\\\\.\\pipe\\", ""},
        {"\\\\.\\pipe\\..", ""},
        {"\\\\.\\pipe\\.", ""},
        {"\\\\.\\pipe\\../../etc/x", ""},
        {std::string("\\\\.\\pipe\\a\0b", 12), ""},
        {"Tarnell2.Rpc", ""},
        {"", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.path, pipe_socket_path(r.name)) << r.name;
    if (old)
        setenv("TARNELL_ROOT", saved.c_str(), 1);
    else
        unsetenv("TARNELL_ROOT");
}

} // namespace
