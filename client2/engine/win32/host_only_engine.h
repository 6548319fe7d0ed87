#pragma once

// The engine program's engine for as long as the engine core is not part of
// the program: it runs the host's side of an engine (the event loop, the
// network-change monitor, the logon poll, the cloud-host probe) and logs
// what they report, so the program shows what exists. It keeps no settings or
// state files. The core's engine replaces it in main.cpp.

#include <memory>

#include "client2/engine/win32/azure_probe.h"
#include "client2/engine/win32/engine_iface.h"
#include "events/evl.h"

class netmon;
class logon_event_poll_cb;

class host_only_engine : public engine_iface, public netmon_cb, public logon_events_cb, public evl_cb {
public:
    host_only_engine();
    ~host_only_engine() override;

    std::string& config_dir() override { return dir_; }
    bool& debug_log() override { return debug_log_; }
    std::string& debug_log_file() override { return log_file_; }
    std::string& chat_path() override { return chat_path_; }
    uint32_t log_rotate() override { return 4 << 20; }
    std::string& vpn_bridge() override { return bridge_; }
    bool& vpn_reinstall() override { return reinstall_; }
    bool no_launch_ui() override { return true; }
    std::vector<vpn_record_flags> vpn_records() override { return {}; }
    // There are no settings or state files to read or write yet.
    bool config_load() override { return false; }
    void config_save() override {}
    uint64_t& state_vbyte() override { return vbyte_; }
    uint64_t& state_vbyte2() override { return vbyte2_; }
    bool state_load() override { return false; }
    void state_save() override {}

    bool start() override;
    void shutdown() override;
    bool running() override { return running_; }

    void power_suspend() override;
    void power_resume() override;
    void on_ip_change() override;
    void on_rt_change() override;
    void on_logon_event(bool logged_on) override;

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

private:
    std::string dir_, log_file_, chat_path_, bridge_;
    bool debug_log_ = false, reinstall_ = false, running_ = false;
    uint64_t vbyte_ = 0, vbyte2_ = 0;
    std::unique_ptr<netmon> netmon_;
    std::unique_ptr<logon_event_poll_cb> logon_timer_;
    azure_check_flags avc_;
    azure_probe_thread probe_;
    evl_obj probe_reg_{this};
};
