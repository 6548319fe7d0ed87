/*
 * Builds the short name from a version record: a table lookup first, a numeric form when that
 * finds nothing, then a service-pack suffix and a cut to the length limit.
 */
#include "client2/engine/win32/os_short_name.h"

#include <cstdio>

namespace {

constexpr size_t max_short_name = 25;
// Longer names get no service-pack suffix.
constexpr size_t max_name_for_sp = 8;

struct known_release {
    bool workstation;
    uint32_t major;
    uint32_t minor;
    const char* name;
};

const known_release known[] = {
    {true, 6, 0, "WV"},       {true, 6, 1, "W7"},         {true, 6, 2, "W8"},     {true, 6, 3, "W81"},
    {true, 5, 0, "W2000"},    {true, 5, 1, "WXP"},        {true, 5, 2, "WXP64"},
    {false, 10, 0, "WS100"},  {false, 6, 0, "W2008"},     {false, 6, 1, "W2008R2"},
    {false, 6, 2, "W2012"},   {false, 6, 3, "W2012R2"},   {false, 5, 0, "W2000S"}, {false, 5, 2, "W2003"},
};

const char* known_name(const os_version_info& v)
{
    bool workstation = v.product_type == OSV_workstation;
    // Windows 10 workstations are told apart by build, highest threshold first: 15063 gives
    // "W10A", 10586 gives "W10N" and 10240 gives "W100".
    if (workstation && v.major == 10 && v.minor == 0)
        return v.build >= 14393 ? "W10A" : v.build >= 10586 ? "W10N" : "W100";
    for (const auto& k : known)
        if (k.workstation == workstation && k.major == v.major && k.minor == v.minor)
            return k.name;
    return nullptr;
}

} // namespace

std::string os_short_name(const os_version_info& v)
{
    const char* k = known_name(v);
    std::string name = k ? k : "";
    if (!k)
        name = "W" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.sp_major);
    // Table names have at most seven characters, so the limit can only hold back the suffix on
    // numeric ones; "WXP" with service pack 3 becomes "WXP-SP3".
    if (v.sp_major != 0 && name.size() <= max_name_for_sp)
        name += "-SP" + std::to_string(v.sp_major);
    if (name.size() > max_short_name)
        name.resize(max_short_name);
    return name;
}

std::string engine_version_tag(const shared_config& c)
{
    // Four numbers of up to ten digits, three dots and the terminator need 44 bytes.
    char ver[48];
    snprintf(ver, sizeof ver, "%u.%u.%u.%u", c.version[0], c.version[1], c.version[2], c.version[3]);
    return c.os_short + "-" + ver;
}
