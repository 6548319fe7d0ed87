/*
 * Answers version questions from two sources: a fixed Windows-style record, and the running kernel
 * as uname reports it. The kernel texts and numbers are built once and handed out as references
 * that stay valid until the program ends.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cctype>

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

bool os_release_parse(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build)
{
    uint32_t* parts[3] = {&major, &minor, &build};
    for (auto* v : parts)
        *v = 0;
    size_t i = 0;
    for (int k = 0; k < 3; k++) {
        // A missing first number is a failure, a missing later one is not: "6." still succeeds
        // with 6, 0 and 0.
        if (i >= release.size() || !isdigit(static_cast<unsigned char>(release[i])))
            return k > 0;
        uint64_t n = 0;
        while (i < release.size() && isdigit(static_cast<unsigned char>(release[i]))) {
            n = n * 10 + static_cast<uint64_t>(release[i++] - '0');
            // Clamping after each digit keeps n * 10 + 9 within 64 bits however long the number
            // is; 99999999999 ends as 4294967295.
            if (n > UINT32_MAX)
                n = UINT32_MAX;
        }
        *parts[k] = static_cast<uint32_t>(n);
        if (i >= release.size() || release[i] != '.')
            return true;
        i++;
    }
    return true;
}

const os_kernel_info& os_kernel_get()
{
    // Computed on first use, under the static-initialisation lock.
    static const os_kernel_info info = [] {
        os_kernel_info k;
        utsname u;
        if (uname(&u) == 0) {
            // The result can be ignored, because the parser zeroes its outputs first.
            os_release_parse(u.release, k.major, k.minor, k.build);
            k.machine = u.machine;
        }
        k.platform = sizeof(void*) == 8 ? "linux64" : "linux32";
        k.short_name = "Linux" + std::to_string(k.major) + "." + std::to_string(k.minor);
        return k;
    }();
    return info;
}
