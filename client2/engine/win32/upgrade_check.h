#pragma once

// The start-up's check whether the operating system was upgraded since the
// last start, which can require the virtual adapters to be removed and
// installed again. The last seen version lives in the engine's state
// ("VByte": major and minor, "VByte2": the build); this compares and updates
// them. On Linux the version is a fixed record (platform/os_version.h), so
// after the first start the check finds nothing to do.

#include <cstdint>

struct os_version_info;

struct upgrade_decision {
    bool update = false;     // remove the roaming records' adapters
    bool reinstall = false;  // remove every adapter of the product, install a fresh one
    bool save_state = false; // the stored version changed
};

// A reversible encoding of major.minor that is never 0, and its inverse.
uint64_t vbyte_encode(uint32_t major, uint32_t minor);
void vbyte_decode(uint64_t vbyte, uint32_t& major, uint32_t& minor);

// Compares the stored values with the running system, logs the "init: "
// lines and stores the running system's values.
upgrade_decision upgrade_check(uint64_t& vbyte, uint64_t& vbyte2, const os_version_info& now);
