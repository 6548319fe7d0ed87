/*
 * Turns the steady clock into small millisecond readings and wrap-safe differences.
 */
#include "common/msec.h"

#include <chrono>

#include "common/log.h"

int64_t msec_now()
{
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    static const int64_t base = now;
    return now - base;
}

uint32_t msec_diff(uint32_t a, uint32_t b)
{
    uint32_t d = a - b;
    // Across a wrap, a = 5 and b = 0xFFFFFFFB give 10, which passes.
    if (static_cast<int32_t>(d) < 0) {
        log_assert_failed("not_less(a, b)", __FILE__, __LINE__);
        return 0;
    }
    return d;
}
