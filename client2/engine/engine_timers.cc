#include "client2/engine/engine_timers.h"

#include "common/log.h"
#include "events/evl.h"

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
