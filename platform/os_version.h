#pragma once

// The operating-system version. The design branches on Windows version
// numbers; here they are a fixed record equal to the newest Windows the
// design knows (10.0, build 19045, a workstation), so that every branch takes
// its newest path. Texts shown to users or sent to the servers name Linux
// and the running kernel instead (os_version_text).

#include <cstdint>
#include <string>

struct os_version_info {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platform_id = 0; // 2: the NT family
    std::string service_pack;
    uint16_t sp_major = 0;
    uint16_t sp_minor = 0;
    uint16_t suite_mask = 0;
    uint8_t product_type = 0; // 1: workstation
};

enum : uint32_t {
    OSV_platform_nt = 2,
    OSV_workstation = 1,
};

// Fills the record; true when the platform is the NT family (always).
bool os_version_get(os_version_info& info);

// "Linux <release> <machine>" from uname, e.g. "Linux 6.1.0-18-amd64 x86_64";
// read once and kept.
const std::string& os_version_text();

// The running system as the engine names it to the servers and in its log,
// in place of the Windows version texts.
struct os_kernel_info {
    uint32_t major = 0;          // the kernel release's leading numbers:
    uint32_t minor = 0;          // "6.1.0-18-amd64" gives 6, 1 and 0
    uint32_t build = 0;
    std::string machine;         // uname's machine, e.g. "x86_64"
    std::string platform;        // "linux64" for a 64-bit program, else "linux32"
    std::string short_name;      // "Linux" + major + "." + minor, e.g. "Linux6.1"
};

// Read from uname once and kept; the numbers stay 0 when the release does
// not start with a number.
const os_kernel_info& os_kernel_get();

// The leading "major[.minor[.build]]" numbers of a kernel release; false
// (outputs 0) when it does not start with a digit.
bool os_release_parse(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build);
