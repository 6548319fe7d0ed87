#pragma once

// The engine program's engine for as long as the engine's start and shutdown
// are not part of the program: over the engine's settings and state objects
// (their files in the configuration folder), it runs the host's side of an
// engine (the event loop, the network-change monitor, the logon poll, the
// cloud-host probe) and logs what they report, so the program shows what
// exists. Its shutdown saves the state and the settings. The core's engine
// replaces it in main.cpp.

#include <memory>

#include "client2/engine/win32/azure_probe.h"
#include "client2/engine/win32/engine_objects.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "events/evl.h"

class netmon;
class logon_event_poll_cb;

// Built before engine_objects, which refers to them.
struct host_only_objects {
    win32_config config;
    win32_state state{config};
};

class host_only_engine : private host_only_objects,
                         public engine_objects,
                         public netmon_cb,
                         public logon_events_cb,
                         public evl_cb {
public:
    host_only_engine();
    ~host_only_engine() override;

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
    bool running_ = false;
    std::unique_ptr<netmon> netmon_;
    std::unique_ptr<logon_event_poll_cb> logon_timer_;
    azure_check_flags avc_;
    azure_probe_thread probe_;
    evl_obj probe_reg_{this};
};
