#include "client2/engine/win32/crash_history.h"

#include "client2/engine/win32/engine_log.h"
#include "platform/crash_log.h"

#include <cstring>

void write_log_history(int fd)
{
    crash_log_put(fd, "[log history]\n");
    const log_history& h = engine_log_history();
    const char* last = nullptr;
    for (uint32_t i = 0; i < h.size(); ++i) {
        const char* line = h.entry(i);
        if (!line || !*line)
            continue;
        crash_log_put(fd, line);
        last = line;
    }
    if (last && last[std::strlen(last) - 1] != '\n')
        crash_log_put(fd, "\n");
}
