#include "client2/engine/engine.h"
#include "client2/engine/engine_timers.h"

#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/session/session_state.h"
#include "common/log.h"
#include "client2/shared/server_msg_types.h"

namespace {

// The last update check must be this old before the one-shot check runs.
constexpr uint64_t upd_once_min_age = 90;

} // namespace

void arm(evl& loop, evl_timer& t, uint32_t interval_ms)
{
    t.interval = interval_ms;
    loop.timer_set(t);
}

uint32_t setting_interval(const char* key, uint64_t value, uint32_t unit_ms)
{
    // The floor only ends a busy loop: sub-second values are in use (the
    // statistics period is 400 ms). The ceiling, about 12 days, leaves the
    // loop's 2^31 ms horizon a wide margin.
    constexpr uint32_t floor_ms = 10;
    constexpr uint32_t ceiling_ms = 1u << 30;
    uint64_t ms = value > ceiling_ms / unit_ms ? uint64_t{ceiling_ms} + 1 : value * unit_ms;
    if (ms >= floor_ms && ms <= ceiling_ms)
        return static_cast<uint32_t>(ms);
    uint32_t use = ms < floor_ms ? floor_ms : ceiling_ms;
    log_printf("cfg: %s %llu is out of range, its timer waits %u ms\n", key, static_cast<unsigned long long>(value),
        use);
    return use;
}

void engine::on_timer(evl_timer& t)
{
    if (&t == &upd_periodic) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.next_update_check < now && cfg.update_auto)
            check_update(true, true);
        arm(loop(), upd_periodic, setting_interval("Update.LockUpdInterval", cfg.lock_upd_interval, 1000));
    } else if (&t == &upd_once) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.last_upd_time + upd_once_min_age < now && cfg.update_auto)
            check_update(true, false);
        loop().timer_cancel(t);
    } else if (&t == &save_retry) {
        if (cfg.unsaved)
            cfg.save();
    } else {
        ASSERT(!"unknown engine timer");
    }
}
