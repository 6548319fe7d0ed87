#include "platform/tun_driver.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>

#include "platform/file.h"

namespace {

// The misc device numbers of the tun driver (the kernel's TUN_MINOR).
constexpr unsigned tun_major = 10;
constexpr unsigned tun_minor = 200;

// True when the module list names tun.ko, as "kernel/drivers/net/tun.ko" or
// compressed ("tun.ko.xz", "tun.ko.zst"); modules.dep lines go on after a
// colon with the module's dependencies. `path` gets the listed path.
bool lists_tun(const std::string& file, std::string& path)
{
    FILE* f = os_fopen(file, "rb");
    if (!f)
        return false;
    // The lists have one short line per module; a longer one is some
    // other file's, read past in pieces.
    char line[4096];
    bool found = false;
    bool line_start = true;
    while (!found && fgets(line, sizeof line, f)) {
        const bool whole = strchr(line, '\n') != nullptr;
        if (line_start) {
            std::string entry(line, strcspn(line, ":\n"));
            size_t slash = entry.rfind('/');
            std::string base = slash == std::string::npos ? entry : entry.substr(slash + 1);
            if (base == "tun.ko" || base.rfind("tun.ko.", 0) == 0) {
                path = entry;
                found = true;
            }
        }
        line_start = whole;
    }
    fclose(f);
    return found;
}

} // namespace

tun_driver_state tun_driver_inspect(const tun_driver_places& places)
{
    tun_driver_state st;
    struct stat sb;
    st.node_ok = stat(places.node.c_str(), &sb) == 0 && S_ISCHR(sb.st_mode) && major(sb.st_rdev) == tun_major &&
                 minor(sb.st_rdev) == tun_minor;

    st.loaded = os_path_kind(places.sys + "/class/misc/tun") != path_kind::missing ||
                os_path_kind(places.sys + "/module/tun") == path_kind::folder;

    st.release = places.release;
    if (st.release.empty()) {
        struct utsname u;
        if (uname(&u) == 0)
            st.release = u.release;
    }
    const std::string dir = places.modules + "/" + st.release;
    std::string listed;
    st.built_in = lists_tun(dir + "/modules.builtin", listed);
    if (!st.built_in && lists_tun(dir + "/modules.dep", listed)) {
        st.module = true;
        st.module_path = dir + "/" + listed;
    } else {
        st.module_path = dir + "/kernel/drivers/net/tun.ko";
    }
    return st;
}
