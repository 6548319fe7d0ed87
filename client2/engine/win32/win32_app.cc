#include "client2/engine/win32/win32_app.h"

#include <csignal>

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/engine_log.h"
#include "client2/engine/win32/launch_ui.h"
#include "client2/engine/win32/power_mon.h"
#include "client2/engine/win32/service_run.h"
#include "client2/engine/win32/upgrade_check.h"
#include "common/log.h"
#include "platform/os_version.h"
#include "platform/signal_thread.h"

#include <unistd.h>

namespace {

enum : uint8_t {
    power_suspend_event = 0,
    power_resume_event = 1,
};

} // namespace

win32_app::win32_app(engine_iface& engine, adapter_ops& adapters, evl& loop, power_mon* power)
    : evl_cb(loop), engine_(engine), adapters_(adapters), power_(power)
{
    // Both made here, before any thread can signal them.
    stop_event_.create(false);
    wake_.create(false);
}

win32_app::~win32_app()
{
    if (stop_reg_.registered())
        loop().obj_unwatch(stop_reg_);
    if (wake_reg_.registered())
        loop().obj_unwatch(wake_reg_);
}

void upgrade_apply(engine_iface& engine, adapter_ops& adapters, const upgrade_decision& d)
{
    if (d.update) {
        log_printf("init: start tap update\n");
        std::string bridge = engine.vpn_bridge();
        engine.vpn_bridge().clear();
        engine.vpn_reinstall() = true;
        engine.config_save();
        // Removing adapters takes a while; the service manager must not
        // count it as a start that hangs.
        service_report_running();
        for (auto& rec : engine.vpn_records()) {
            if (!rec.roaming)
                continue;
            if (rec.gateway) {
                adapters.del_bridge(rec.name, bridge);
                adapters.del_tapdev(rec.name);
                break;
            }
            adapters.del_tapdev(rec.name);
        }
    }
    if (d.reinstall) {
        log_printf("init: reinstall tap\n");
        adapters.del_tapdev(std::nullopt);
        log_printf("tap: %d cleaned\n", adapters.clean_tapdev_connections());
        adapters.add_tapdev("Tarnell");
    }
}

bool win32_app::init(bool as_service)
{
    os_version_info v;
    // The engine's start rewrites the settings in the current format after
    // its own load; saving them here too would write them twice.
    if (os_version_get(v) && engine_.config_load() && engine_.state_load()) {
        upgrade_decision d = upgrade_check(engine_.state_vbyte(), engine_.state_vbyte2(), v);
        if (d.save_state)
            engine_.state_save();
        upgrade_apply(engine_, adapters_, d);
    }
    if (!engine_.start())
        return false;
    // From here on a stop ends within the limit, whatever it waits for.
    signal_thread_set_stop_limit(engine_.stop_limit(), on_stop_limit);
    // The settings file may have changed where and whether the log goes.
    log_sink_engine_configure(engine_.debug_log(), engine_.debug_log_file(), engine_.log_rotate());
    if (stop_event_.valid()) {
        stop_reg_.handle = stop_event_.fd();
        loop().obj_watch(stop_reg_);
    }
    if (as_service) {
        if (!wake_.valid()) {
            engine_.shutdown();
            return false;
        }
        wake_reg_.handle = wake_.fd();
        loop().obj_watch(wake_reg_);
        if (!engine_.no_launch_ui())
            launch_ui();
        return true;
    }
    if (power_)
        power_->add(&engine_);
    else
        power_mon_add(&engine_);
    return true;
}

bool win32_app::poll()
{
    if (stop_)
        return false;
    loop().run_once(turn_ms);
    return engine_.running();
}

void win32_app::cleanup()
{
    if (wake_reg_.registered())
        loop().obj_unwatch(wake_reg_);
    if (stop_reg_.registered())
        loop().obj_unwatch(stop_reg_);
    engine_.shutdown();
}

void win32_app::queue_power(uint8_t event)
{
    // Set under the lock: the loop resets the event under it when it takes
    // the last entry, and must not find it set with the queue empty.
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(event);
    if (wake_.valid())
        wake_.set();
}

void win32_app::power_suspend() { queue_power(power_suspend_event); }
void win32_app::power_resume() { queue_power(power_resume_event); }

void win32_app::on_stop_signal(int sig, void* self)
{
    log_printf("%s\n", sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal");
    auto* app = static_cast<win32_app*>(self);
    app->stop_ = true;
    if (app->stop_event_.valid())
        app->stop_event_.set();
}

void win32_app::on_stop_limit(uint32_t limit_ms)
{
    log_printf("app: the stop did not end within %u ms, giving up\n", limit_ms);
    _exit(exit_stop_gave_up);
}

void win32_app::on_signal(evl_obj& reg)
{
    if (&reg == &stop_reg_) {
        // It only ended the loop's wait; poll sees the stop flag.
        stop_event_.reset();
        return;
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (queue_.empty()) {
        wake_.reset();
        lock.unlock();
        log_assert_failed("0", __FILE__, __LINE__);
        return;
    }
    uint8_t event = queue_.front();
    queue_.pop_front();
    // One event per turn; the event stays set while more wait, so none is
    // left behind until some later power event.
    if (queue_.empty())
        wake_.reset();
    lock.unlock();
    if (event == power_resume_event)
        engine_.power_resume();
    else
        engine_.power_suspend();
}
