#pragma once

// Test double of the engine as the host sees it: settings and state kept in
// memory, every call written down in `calls`, results chosen by the test.

#include <string>
#include <vector>

#include "client2/engine/win32/engine_iface.h"
#include "events/evl.h"

class fake_engine : public engine_iface {
public:
    explicit fake_engine(evl& loop) : loop_(loop) {}

    std::string& config_dir() override { return dir; }
    bool& debug_log() override { return debug; }
    std::string& debug_log_file() override { return log_file; }
    std::string& chat_path() override { return chat; }
    uint32_t log_rotate() override { return rotate; }
    // No limit: a test's process must not be ended by a stop it simulates.
    uint32_t stop_limit() override { return 0; }
    std::string& vpn_bridge() override { return bridge; }
    bool& vpn_reinstall() override { return reinstall; }
    bool no_launch_ui() override { return true; }
    std::vector<vpn_record_flags> vpn_records() override { return records; }
    bool config_load() override;
    void config_save() override;
    uint64_t& state_vbyte() override { return vbyte; }
    uint64_t& state_vbyte2() override { return vbyte2; }
    bool state_load() override;
    void state_save() override;
    bool start() override;
    void shutdown() override;
    bool running() override { return is_running; }
    void power_suspend() override { calls.push_back("power_suspend"); }
    void power_resume() override { calls.push_back("power_resume"); }

    std::string dir, log_file, chat, bridge;
    bool debug = false, reinstall = false;
    uint32_t rotate = 4 << 20;
    std::vector<vpn_record_flags> records;
    uint64_t vbyte = 0, vbyte2 = 0;
    bool load_ok = true, start_ok = true, is_running = false;
    std::vector<std::string> calls;

private:
    evl& loop_;
};
