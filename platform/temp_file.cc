/*
 * Creates an empty file with a unique name, closes it and returns the name; an unset or empty
 * TMPDIR means /tmp.
 */
#include "platform/temp_file.h"

#include "common/log.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

bool os_temp_file(const std::string& prefix, std::string& path)
{
    const char* dir = getenv("TMPDIR");
    std::string pattern = (dir && *dir ? std::string(dir) : std::string("/tmp")) + "/" + prefix + "XXXXXX";
    // mkostemp() writes the chosen characters over the X's, so it gets a writable, zero-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        log_printf("sys: mkstemp %s: %s\n", pattern.c_str(), strerror(errno));
        return false;
    }
    close(fd);
    path = name.data();
    return true;
}
