/*
 * Reads the kernel's link to the running executable.
 */
#include "platform/program_path.h"

#include <climits>
#include <unistd.h>

std::string os_program_path()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink cuts a long path without an error, so a completely full buffer counts as truncated.
    if (n <= 0 || size_t(n) >= sizeof buf)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}
