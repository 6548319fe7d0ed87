/*
 * Drains the count of used bits by the elapsed time, then admits or refuses the packet; a refused
 * one adds nothing.
 */
#include "common/rate_limiter.h"

#include "common/msec.h"

bool rate_limiter_allow(rate_limiter& l, uint32_t bytes, uint32_t now_ms)
{
    if (l.rate == 0 || bytes == 0)
        return true;
    if (now_ms != l.last) {
        if (l.used) {
            // At 8000 bits per second, 50 ms drain 400 bits.
            uint64_t drain = uint64_t(msec_diff(now_ms, l.last)) * l.rate / 1000;
            l.used = drain >= l.used ? 0 : l.used - static_cast<uint32_t>(drain);
        }
        l.last = now_ms;
    }
    // In 64 bits: 8 * bytes alone can pass 2^32 for a large burst.
    uint64_t bits = uint64_t(bytes) * 8;
    if (l.used && l.used + bits > l.rate)
        return false;
    // Saturates, so a huge burst cannot wrap to a small count.
    uint64_t used = l.used + bits;
    l.used = used > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(used);
    return true;
}
