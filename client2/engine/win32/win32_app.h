#pragma once

// The process object: how the host drives the engine for the life of the
// process. The service runner calls its service operations on the main
// thread (init starts the engine after the upgrade check, poll turns the
// loop, cleanup shuts the engine down). Power events may come from any
// thread; they wait in a locked queue and reach the engine on the loop
// thread. A stop signal (any thread) sets the stop flag and wakes the loop,
// so the current turn ends at once.
//
// Built on the stack of win32_main before the options are examined; one per
// process.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "client2/engine/win32/engine_iface.h"
#include "client2/engine/win32/service.h"
#include "events/evl.h"
#include "platform/waitable_event.h"

class adapter_ops;
class power_mon;
struct upgrade_decision;

// The exit code of a process whose stop took longer than Priv.StopLimit:
// it ended without finishing the stop (the state and settings may be the
// ones saved before).
constexpr int exit_stop_gave_up = 3;

class win32_app : public service, public power_cb, public evl_cb {
public:
    // The longest wait of one poll. Stops end the wait through their events
    // (the stop signal's, the service's wake-up), so this is only a safety
    // net; a short one would wake an idle engine for nothing.
    static constexpr uint32_t turn_ms = 60000;

    // `power` is the monitor that the foreground run registers the engine
    // with; null takes the program's (power_mon_add).
    win32_app(engine_iface& engine, adapter_ops& adapters, evl& loop = evl_default(), power_mon* power = nullptr);
    ~win32_app() override;

    const char* name() override { return "Tarnell2Svc"; }
    const char* display_name() override { return "Tarnell Tunneling Engine"; }
    bool init(bool as_service) override;
    bool poll() override;
    void cleanup() override;

    void power_suspend() override;
    void power_resume() override;

    // The stop signal's handler (SIGINT, SIGTERM): logs the signal's name and
    // sets the stop flag. For signal_thread_set_handler, with the object as
    // its context.
    static void on_stop_signal(int sig, void* self);
    // The stop's give-up (signal_thread_set_stop_limit): logs it and ends
    // the process with exit_stop_gave_up.
    static void on_stop_limit(uint32_t limit_ms);
    bool stop_requested() const { return stop_; }

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

private:
    void queue_power(uint8_t event);

    engine_iface& engine_;
    adapter_ops& adapters_;
    power_mon* power_;
    std::atomic<bool> stop_{false};
    // Created with the object, so a signal before init finds it.
    waitable_event stop_event_;
    evl_obj stop_reg_{this};
    waitable_event wake_; // watched as a service only
    evl_obj wake_reg_{this};
    std::mutex lock_;
    std::deque<uint8_t> queue_; // 0 suspend, 1 resume
};

// Carries out the decisions of the upgrade check: the update removes the
// roaming VPN records' adapters (and a gateway record's bridge), the
// reinstall every adapter of the product before it installs a fresh one.
void upgrade_apply(engine_iface& engine, adapter_ops& adapters, const upgrade_decision& d);
