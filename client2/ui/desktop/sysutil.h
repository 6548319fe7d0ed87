#pragma once

// The running Windows product's name, as the browser login sends it beside
// the version: "Windows", the family's words, the edition's words, for the
// newer systems the edition text and the release, and the architecture.
//
// Both functions are pure: the OS code (from the support library's OS
// identification), the release record and the registry read are handed in,
// so they give the same name for the same inputs on any machine. On Linux
// the program passes the fixed record of platform/os_version.h; the browser
// login names Linux itself (os_version_text) and the names here stay exact
// for the codes the identification can give.

#include "platform/os_version.h"
#include "platform/registry.h"

#include <cstdint>
#include <functional>
#include <string>

// OS code bytes (byte 0 lowest): special, family, edition, architecture.
enum : uint32_t {
    OSC_special_ordinary = 0,
    OSC_special_pe = 7,         // the Windows Preinstallation Environment
    OSC_arch_x64 = 1,
    OSC_arch_arm64 = 10,
};

// The release record as the name reads it: the version, build and product
// type (1 workstation, 2 domain controller, 3 server), the release label
// ("21H2"), and the product code that the system's product-info query gives
// for major.minor, when it answers.
struct windows_release {
    os_version_info version;
    std::string label;
    bool product_known = false;
    uint32_t product = 0;
};

// A registry read of the shape of reg_get_value.
using sysutil_reg_read =
    std::function<bool(reg_root root, const std::string& key, const std::string& name, uint32_t& type,
                       std::string& data)>;

// The name in UTF-8; empty for a special byte other than 0 and 7.
std::string sysutil_windows_name(uint32_t os_code, const windows_release& release, const sysutil_reg_read& reg);

// " " and the machine's "EditionID", or, without one, " " and the name of
// the release's product code; empty for an unknown or missing code.
std::string sysutil_edition_text(const windows_release& release, const sysutil_reg_read& reg);

// The program's registry (reg_get_value without its failure line).
sysutil_reg_read sysutil_registry();
