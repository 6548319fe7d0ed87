/*
 * Builds paths from environment variables, read afresh at each call; a variable set to empty text
 * counts as unset.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace {

std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = getenv(name);
    return v && *v ? std::string(v) : fallback;
}

} // namespace

std::string tarnell_root()
{
    std::string r = env_or("TARNELL_ROOT", "/");
    // "/srv/t//" becomes "/srv/t" and "/" becomes "", so an absolute path appended to it starts
    // with one slash.
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r;
}

std::string root_path(const std::string& rel)
{
    return tarnell_root() + rel;
}

std::string xdg_config_home()
{
    const char* v = getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG specification asks.
    if (v && *v == '/')
        return v;
    return env_or("HOME", "/root") + "/.config";
}

std::string xdg_data_home()
{
    const char* v = getenv("XDG_DATA_HOME");
    if (v && *v == '/')
        return v;
    return env_or("HOME", "/root") + "/.local/share";
}
