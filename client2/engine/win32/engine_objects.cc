/*
 * Gives the host direct references into the settings and state objects, which must outlive this
 * object, and turns failed saves into log lines instead of return values. A write through a
 * reference changes the object at once; the log sink is handed the new log settings by the hook
 * that runs after a save.
 */
#include "client2/engine/win32/engine_objects.h"

#include "client2/engine/win32/engine_log.h"
#include "client2/engine/win32/logon_poll.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "common/log.h"

engine_objects::engine_objects(win32_config& config, win32_state& state) : config_(config), state_(state)
{
    config_.logon_poll = [] { logon_events_poll(false); };
    // This hook captures `this`, so the settings object must not be saved once this object is
    // gone.
    config_.after_save = [this] {
        log_sink_engine_configure(config_.debug_log, config_.log_file, config_.log_rotate);
    };
}

std::string& engine_objects::config_dir() { return config_.config_dir; }
bool& engine_objects::debug_log() { return config_.debug_log; }
std::string& engine_objects::debug_log_file() { return config_.log_file; }
std::string& engine_objects::chat_path() { return config_.chat_path; }
uint32_t engine_objects::log_rotate() { return config_.log_rotate; }
uint32_t engine_objects::stop_limit() { return config_.stop_limit; }
std::string& engine_objects::vpn_bridge() { return config_.vpn_bridge; }
bool& engine_objects::vpn_reinstall() { return config_.vpn_reinstall; }
bool engine_objects::no_launch_ui() { return config_.no_launch_ui; }

std::vector<vpn_record_flags> engine_objects::vpn_records()
{
    std::vector<vpn_record_flags> records;
    // Copies the name and the two flags, so the caller's list does not follow later changes to the
    // settings.
    for (auto& [name, rec] : config_.vpn)
        records.push_back({name, rec.roaming, rec.gateway});
    return records;
}

bool engine_objects::config_load() { return config_.load(); }

void engine_objects::config_save()
{
    if (!config_.save())
        log_printf("cfg: cannot save the settings in [%s]\n", config_.config_dir.c_str());
}

uint64_t& engine_objects::state_vbyte() { return state_.vbyte; }
uint64_t& engine_objects::state_vbyte2() { return state_.vbyte2; }
bool engine_objects::state_load() { return state_.load(); }

void engine_objects::state_save()
{
    if (!state_.save())
        log_printf("sta: cannot save the state in [%s]\n", config_.config_dir.c_str());
}
