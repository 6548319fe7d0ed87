/*
 * Lock-free counting of live, peak and total objects.
 */
#include "common/gauge.h"

#include "common/log.h"

void gauge_inc(gauge& g)
{
    int64_t n = g.current.fetch_add(1) + 1;
    int64_t m = g.maximum.load();
    // A failed exchange reloads m, so the loop ends once any thread has stored n or more.
    while (m < n && !g.maximum.compare_exchange_weak(m, n)) {
    }
    g.total.fetch_add(1);
}

void gauge_dec(gauge& g)
{
    if (g.current.fetch_sub(1) < 1) {
        log_assert_failed("false", __FILE__, __LINE__);
        log_printf("wtf: gauge underflow, [%s]\n", g.name);
    }
}
