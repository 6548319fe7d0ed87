#pragma once

// OS identification for the crash-data block: `os_identity` packs the
// Windows PE marker (bits 0-7), the OS family (8-15), the edition (16-23)
// and the processor architecture (24-31) in the system's own taxonomy;
// `os_version` packs major (0-7), minor (8-15) and the low 16 bits of the
// build (16-31).
//
// The tables run over facts (winsupport_os_facts), which the program reads
// from the system and a test gives as it likes. Here the system is the fixed
// record of platform/os_version.h (10.0, build 19045, a workstation) with
// no Windows PE key, no "ProductType" value, no release labels and no
// product-info answer (edition 0); the architecture comes from the kernel's
// machine name.

#include <cstdint>

#include "winsupport/ref_string.h"

struct winsupport_release_info {
    bool valid = false;
    uint32_t major = 0, minor = 0, build = 0;
    uint8_t product_type = 0; // 1 workstation, 2 domain controller, 3 server
    CRefStringW release_label; // "ReleaseId", or "DisplayVersion" from "2009" on
    uint16_t service_pack = 0;
    bool server_r2 = false;
    // The suite bits that the system confirms; what the version record's
    // suite mask is made of.
    uint16_t suite_mask = 0;
};

// The version record: size 284 for the extended form, 276 for the basic one,
// 0 when neither could be filled.
struct winsupport_version_info {
    uint32_t size = 0;
    uint32_t major = 0, minor = 0, build = 0, platform_id = 0;
    CRefStringW service_pack_text;
    uint16_t sp_major = 0, sp_minor = 0;
    uint16_t suite_mask = 0;
    uint8_t product_type = 0;
};

enum : uint32_t {
    WINSUPPORT_version_ex_size = 284,
    WINSUPPORT_version_size = 276,
};

struct winsupport_os_facts {
    bool version_valid = false;
    uint32_t major = 0, minor = 0, build = 0;
    uint32_t platform_id = 2;
    uint8_t product_type = 1;
    uint16_t suite_mask = 0;
    uint16_t service_pack = 0;
    CRefStringW service_pack_text;
    bool windows_pe = false;          // the MiniNT key exists
    CRefStringW product_type_value;   // registry "ProductType"; empty when absent
    CRefStringW release_id;           // registry "ReleaseId"
    CRefStringW display_version;      // registry "DisplayVersion"
    bool product_info_known = false;  // the product-info query answered
    uint32_t product_info = 0;
    int native_machine = -1;          // 0x8664, 0xAA64, other; -1 when unknown
    bool starter = false, media_center = false, tablet_pc = false, server_r2 = false;
};

// The facts of the running system (read once and kept).
const winsupport_os_facts& winsupport_os_facts_read();

bool winsupport_get_windows_release(winsupport_release_info& out);
bool winsupport_get_windows_release(const winsupport_os_facts& facts, winsupport_release_info& out);

// Fills the record from the release record; false when the release is not
// valid or the record's size field is neither 284 nor 276.
bool winsupport_fill_version_info(const winsupport_release_info& release, winsupport_version_info& record);

// Which Windows Server release a 10.0 server is: family 22, 21, 19 or 18,
// or 0.
uint32_t winsupport_server_release(const winsupport_release_info& release);

// The codes from facts and the library's version record (as the start-up
// filled it); `ui` gives the user interface's variant (no Windows PE
// marker; an unknown machine gives architecture 0 instead of 0x01).
void winsupport_os_codes(const winsupport_os_facts& facts, const winsupport_version_info& library_record, bool ui,
                         uint32_t& os_identity, uint32_t& os_version);

// The running system's codes; always true.
bool winsupport_get_os_version(uint32_t& os_identity, uint32_t& os_version);
bool ui_get_os_version(uint32_t& os_identity, uint32_t& os_version);
