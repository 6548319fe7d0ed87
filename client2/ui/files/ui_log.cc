#include "client2/ui/files/ui_log.h"

#include <cstdio>
#include <mutex>

#include "platform/local_time.h"

namespace {

// The logger is process-wide, so are its lock, settings and history. A
// worker may still log while the process exits, so nothing here is
// destroyed at exit: the log file is never closed.
std::mutex g_mutex;
log_history g_history;
bool g_to_file = false;
log_file& g_file = *new log_file;
// Set while the prefix is being written: the logger hands the sink the
// line's message next, on the same thread and under the same lock, and the
// file takes the two in one write.
thread_local bool g_in_prefix = false;

} // namespace

log_history& ui_log_history() { return g_history; }

int ui_log_prefix(log_printer printer)
{
    local_time t = local_time_now();
    g_in_prefix = true;
    const int n = printer("%02d/%02d %02d:%02d:%02d.%03d ", t.month, t.day, t.hour, t.minute, t.second, t.msec);
    g_in_prefix = false;
    return n;
}

int ui_log_sink(const char* format, va_list args)
{
    char line[log_history::line_size];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (n < 0)
        return 0;
    g_history.add(line);
    if (!g_to_file)
        return 0;
    // The file gets the whole text, not the cut copy.
    if (size_t(n) < sizeof line) {
        g_file.write(line, !g_in_prefix);
    } else {
        va_copy(copy, args);
        g_file.write_v(format, copy);
        va_end(copy);
    }
    return 0;
}

void ui_log_lock() { g_mutex.lock(); }
void ui_log_unlock() { g_mutex.unlock(); }

void ui_log_configure(bool log_to_file, const std::string& file, uint64_t rotate_bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_to_file = log_to_file && !file.empty();
    g_file.configure(g_to_file ? file : std::string(), rotate_bytes);
}

bool ui_log_remove_own_file()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_to_file = false;
    return g_file.remove_own();
}
