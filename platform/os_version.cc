#include "platform/os_version.h"

#include <sys/utsname.h>

bool os_version_get(os_version_info& info)
{
    info = os_version_info();
    info.major = 10;
    info.minor = 0;
    info.build = 19045;
    info.platform_id = OSV_platform_nt;
    info.suite_mask = 0x100; // a single-user system, as a workstation reports
    info.product_type = OSV_workstation;
    return info.platform_id == OSV_platform_nt;
}

const std::string& os_version_text()
{
    // Computed on first use, under the static-initialisation lock.
    static const std::string text = [] {
        utsname u;
        if (uname(&u) != 0)
            return std::string("Linux");
        return std::string(u.sysname) + " " + u.release + " " + u.machine;
    }();
    return text;
}
