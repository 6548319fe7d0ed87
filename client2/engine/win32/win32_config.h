#pragma once

// The engine's process-wide settings object: engine_config with the
// settings that only this platform's host reads, the operating-system texts
// of the record, the program's version read at every load and the logon
// poll before every save. Built once by the program's static set-up; the
// host sets the folder and the hooks before the first load.

#include "client2/engine/store/engine_config.h"

#include <functional>
#include <string>

class win32_config : public engine_config {
public:
    win32_config();
    win32_config(const win32_config& other);
    // Assigns the engine's settings only; this class's own members and the
    // key tables stay as they are.
    win32_config& operator=(const engine_config& other);
    win32_config& operator=(const win32_config& other);
    ~win32_config() override;

    // Reads the program's version into the record, then engine_config::load.
    bool load() override;
    // Runs the logon hook, engine_config::save, then the after-save hook.
    bool save() override;

    std::u16string pipe_name = u"\\\\.\\pipe\\Tarnell2.Rpc"; // Win32.IpcPipe
    bool no_launch_ui = false;          // Priv.NoLaunchUi
    bool reset_vdhcp = false;           // Vpn.ResetVDHCP
    // Switches of the adapter installation and the bridge set-up, which
    // the engine hands to those jobs.
    bool disable_driver2 = false;       // Priv.DisableDriver2
    bool disable_bridge2 = false;       // Priv.DisableBridge2

    // Set by the host: one poll of the logon state that reports only a
    // change. Runs before every save so that a logon change that the
    // poller's timer has not seen yet is reported first.
    std::function<void()> logon_poll;
    // Set by the host: runs after every save, whether the file could be
    // written or not, so that what follows the settings outside the engine
    // (the log sink) sees every change. A copy has none: only the live
    // object speaks for the settings.
    std::function<void()> after_save;

private:
    void add_keys();
};
