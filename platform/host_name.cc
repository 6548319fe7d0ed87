/*
 * Asks the kernel anew on each call and caches nothing.
 */
#include "platform/host_name.h"

#include <sys/utsname.h>

std::string os_host_name()
{
    struct utsname u;
    if (uname(&u) != 0)
        return {};
    return u.nodename;
}
