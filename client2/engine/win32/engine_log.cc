#include "client2/engine/win32/engine_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "client2/shared/log_file.h"
#include "common/text_forms.h"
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

// Whether log_escaped would change `text`: a control character other than
// the final line end, DEL, or a byte past ASCII (which may not be UTF-8).
bool log_needs_escapes(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && !(c == '\n' && i + 1 == size)) || c >= 0x7f)
            return true;
    }
    return false;
}

// The text escaped, each inner line break followed by a tab.
std::string log_escaped(const char* text, size_t size)
{
    bool line_end = size > 0 && text[size - 1] == '\n';
    const std::string_view body(text, line_end ? size - 1 : size);
    std::string out;
    for (size_t start = 0;;) {
        size_t end = body.find('\n', start);
        out += text_printable(std::string(body.substr(start, end - start)), false);
        if (end == std::string_view::npos)
            break;
        out += "\n\t";
        start = end + 1;
    }
    if (line_end)
        out += '\n';
    return out;
}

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
    const char* text = line;
    size_t size = size_t(n);
    std::string whole;
    if (size >= sizeof line) {
        whole.resize(size + 1);
        va_copy(copy, args);
        vsnprintf(whole.data(), whole.size(), format, copy);
        va_end(copy);
        whole.resize(size);
        text = whole.c_str();
    }
    if (log_needs_escapes(text, size)) {
        whole = log_escaped(text, size);
        text = whole.c_str();
        size = whole.size();
    }
    g_history.add(text);
    fwrite(text, 1, size, stdout);
    // One flush per finished line: the prefix is a write of its own.
    if (size > 0 && text[size - 1] == '\n')
        fflush(stdout);
    if (g_to_file)
        g_file.write(text);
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
