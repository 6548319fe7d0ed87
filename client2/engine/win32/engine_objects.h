#pragma once

// The settings and state half of engine_iface over the engine's own objects:
// the settings object (win32_config) and the state object (win32_state). An
// engine adds its start, shutdown and power callbacks. It also sets the
// settings object's hooks: every save first polls the logon state, as the
// host's logon poll expects, and then hands the log settings (Debug.Log,
// Debug.LogFile, Priv.LogRotate) to the log sink, so that a change that a
// user interface makes takes effect at once.

#include "client2/engine/win32/engine_iface.h"

class win32_config;
class win32_state;

class engine_objects : public engine_iface {
public:
    engine_objects(win32_config& config, win32_state& state);

    std::string& config_dir() override;
    bool& debug_log() override;
    std::string& debug_log_file() override;
    std::string& chat_path() override;
    uint32_t log_rotate() override;
    uint32_t stop_limit() override;
    std::string& vpn_bridge() override;
    bool& vpn_reinstall() override;
    bool no_launch_ui() override;
    std::vector<vpn_record_flags> vpn_records() override;
    bool config_load() override;
    void config_save() override;
    uint64_t& state_vbyte() override;
    uint64_t& state_vbyte2() override;
    bool state_load() override;
    void state_save() override;

protected:
    win32_config& config_;
    win32_state& state_;
};
