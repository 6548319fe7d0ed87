/*
 * Extends the engine's settings with this host's keys and wraps load and save with the host's
 * extra steps. Both constructors bind the keys to the new object's own fields, so a value read
 * through its table lands in that object.
 */
#include "client2/engine/win32/win32_config.h"

#include "client2/shared/cfg_wstring.h"
#include "platform/file_version.h"
#include "platform/os_version.h"

#include <cstdio>

namespace {

// The texts the record carries for the version-check and server-list
// requests and the log: they name the running kernel, not the Windows
// release that the design's version branches are given.
void set_os_texts(shared_config& c)
{
    const os_kernel_info& k = os_kernel_get();
    c.platform = k.platform;
    c.os_short = k.short_name;
    char desc[160];
    // Service pack, suite and product are fixed zeros. A text longer than 159 characters is cut,
    // not overrun.
    snprintf(desc, sizeof desc, "version %u.%u.%u sp %d.%d suite %04x product %02x, os_str: [%s]", k.major, k.minor,
             k.build, 0, 0, 0u, 0u, k.short_name.c_str());
    c.os_desc = desc;
    c.os_major = std::to_string(k.major);
    c.os_minor = std::to_string(k.minor);
    c.os_build = std::to_string(k.build);
    c.os_platform = k.machine;
}

} // namespace

win32_config::win32_config()
{
    set_os_texts(*this);
    add_keys();
}

win32_config::win32_config(const win32_config& other)
    : engine_config(other),
      pipe_name(other.pipe_name),
      no_launch_ui(other.no_launch_ui),
      reset_vdhcp(other.reset_vdhcp),
      disable_driver2(other.disable_driver2),
      disable_bridge2(other.disable_bridge2),
      logon_poll(other.logon_poll)
{
    // Bound afresh because the pipe entry captures this: an entry taken from other would write
    // into other's pipe_name.
    add_keys();
}

win32_config& win32_config::operator=(const engine_config& other)
{
    engine_config::operator=(other);
    return *this;
}

// Needed beside the overload above: the implicit copy assignment would also copy the hooks and
// this class's settings.
win32_config& win32_config::operator=(const win32_config& other)
{
    engine_config::operator=(other);
    return *this;
}

win32_config::~win32_config() = default;

void win32_config::add_keys()
{
    constexpr uint32_t ns = CFGF_nosave;
    main_table["Win32.IpcPipe"] =
        cfg_bind_list([this](const std::string& value) { cfg_wstring_parse(pipe_name, value); }, nullptr);
    main_table["Priv.NoLaunchUi"] = cfg_bind_bool(no_launch_ui, ns);
    main_table["Priv.DisableDriver2"] = cfg_bind_bool(disable_driver2, ns);
    main_table["Priv.DisableBridge2"] = cfg_bind_bool(disable_bridge2, ns);
    main_table["Vpn.ResetVDHCP"] = cfg_bind_bool(reset_vdhcp, ns);
}

bool win32_config::load()
{
    // Read first, so the version is refreshed even when the load fails.
    file_version_read(version.data());
    return engine_config::load();
}

bool win32_config::save()
{
    // Either hook may be unset, and calling an empty std::function throws.
    if (logon_poll)
        logon_poll();
    bool ok = engine_config::save();
    if (after_save)
        after_save();
    // The result is that of the write alone; neither hook can change it.
    return ok;
}
