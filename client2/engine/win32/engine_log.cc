#include "client2/engine/win32/engine_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "client2/shared/log_file.h"
#include "platform/local_time.h"
#include "platform/thread_id.h"

namespace {

// The logger is process-wide, so are its lock, settings and history. A
// worker left to finish on its own (a cloud probe at a stop) may still log
// while the process exits, so nothing here is destroyed at exit: the log
// file is never closed, the rest needs no destructor.
std::mutex g_mutex;
log_history g_history;
bool g_to_file = false;
// Kept open between writes: a log that had to open its file for every line
// could not report that the process ran out of descriptors.
log_file& g_file = *new log_file;

} // namespace

log_history& engine_log_history() { return g_history; }

int log_prefix_engine(log_printer printer)
{
    local_time t = local_time_now();
    return printer("%02d/%02d %02d:%02d:%02d.%03d [%04d] ", t.month, t.day, t.hour, t.minute, t.second, t.msec,
                   os_thread_id());
}

int log_sink_engine(const char* format, va_list args)
{
    char line[log_history::line_size];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (n < 0)
        return 0;
    g_history.add(line);
    // Standard output and the file get the whole text, not the cut copy.
    bool whole = size_t(n) < sizeof line;
    if (whole) {
        fputs(line, stdout);
    } else {
        va_copy(copy, args);
        vfprintf(stdout, format, copy);
        va_end(copy);
    }
    // One flush per finished line: the prefix is a write of its own.
    if (n > 0 && (!whole || line[n - 1] == '\n'))
        fflush(stdout);
    if (g_to_file) {
        if (whole) {
            g_file.write(line);
        } else {
            va_copy(copy, args);
            g_file.write_v(format, copy);
            va_end(copy);
        }
    }
    return 0;
}

void log_lock_engine() { g_mutex.lock(); }
void log_unlock_engine() { g_mutex.unlock(); }

void log_sink_engine_configure(bool log_to_file, const std::string& file, uint64_t rotate_bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_to_file = log_to_file;
    g_file.configure(log_to_file ? file : std::string(), rotate_bytes);
}
