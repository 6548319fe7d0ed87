#include "client2/engine/transport/drop_log.h"

#include "common/log.h"

#include <cstdarg>

void drop_log::log(drop_reason r, uint32_t now_ms, const char* format, ...)
{
    entry& e = e_[static_cast<int>(r)];
    if (e.seen && now_ms - e.last_ms < 1000) {
        e.left_out++;
        return;
    }
    if (e.left_out)
        log_printf("tun: %u drops of the next kind were not logged\n", e.left_out);
    e.seen = true;
    e.last_ms = now_ms;
    e.left_out = 0;
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}
