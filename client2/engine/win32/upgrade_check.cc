/*
 * Compares the stored system version with the running one, decides how much adapter work an
 * upgrade calls for, and brings the stored values up to date. Zero means not stored yet, so the
 * encoding sets a top bit that keeps even version 0.0 distinct from it.
 */
#include "client2/engine/win32/upgrade_check.h"

#include "common/log.h"
#include "platform/os_version.h"

namespace {

// The first build of Windows 10 whose upgrades keep the adapters working.
constexpr uint32_t first_kept_build = 14393;
constexpr uint64_t vbyte_mark = uint64_t(1) << 63;

} // namespace

uint64_t vbyte_encode(uint32_t major, uint32_t minor)
{
    // Version 10.0 becomes 0x8000000A00000000; a major above 31 bits loses its top bit to the
    // mark.
    return vbyte_mark | uint64_t(major & 0x7fffffff) << 32 | minor;
}

void vbyte_decode(uint64_t vbyte, uint32_t& major, uint32_t& minor)
{
    major = static_cast<uint32_t>(vbyte >> 32) & 0x7fffffff;
    minor = static_cast<uint32_t>(vbyte);
}

upgrade_decision upgrade_check(uint64_t& vbyte, uint64_t& vbyte2, const os_version_info& now)
{
    upgrade_decision d;
    bool changed = false;
    if (vbyte == 0) {
        log_printf("init: v_byte\n");
        vbyte = vbyte_encode(now.major, now.minor);
        changed = true;
    }
    if (vbyte2 == 0) {
        log_printf("init: os_build_number\n");
        vbyte2 = now.build;
        changed = true;
    }
    // Decoded before the updates below overwrite the old version. A value just filled in equals
    // the running one, so a first start asks for no adapter work.
    uint32_t major, minor;
    vbyte_decode(vbyte, major, minor);
    // From 6.1 to 10.0 both flags are set; from build 10240 to 14393 within version 10 only update
    // is; from 14393 onwards neither.
    if (now.major >= 10) {
        if (major < 10) {
            log_printf("init: os upgrade\n");
            d.reinstall = true;
            d.update = true;
        } else if (vbyte2 < first_kept_build && vbyte2 != now.build) {
            log_printf("init: win 10 upgrade\n");
            d.update = true;
        }
    }
    if (major != now.major || minor != now.minor) {
        log_printf("init: v_byte update\n");
        vbyte = vbyte_encode(now.major, now.minor);
        changed = true;
    }
    if (vbyte2 != now.build) {
        log_printf("init: os_build_number update\n");
        vbyte2 = now.build;
        changed = true;
    }
    d.save_state = changed;
    return d;
}
