/*
 * Swaps the log sink for one that formats each write into a global list under a mutex; the list
 * and the saved hooks are shared, so a second log_capture alive at the same time would save the
 * first one's sink as the old one.
 */
#include "support/log_capture.h"

#include <cstdio>
#include <mutex>

#include "common/log.h"

namespace {

std::mutex g_mu;
std::vector<std::string> g_writes;

int capture_sink(const char* format, va_list args)
{
    // A longer text is cut to 4095 characters, while the returned count is still that of the full
    // text.
    char buf[4096];
    int n = vsnprintf(buf, sizeof buf, format, args);
    std::lock_guard<std::mutex> lock(g_mu);
    g_writes.emplace_back(buf);
    return n;
}

log_sink_hook g_old_sink;
log_prefix_hook g_old_prefix;

} // namespace

log_capture::log_capture()
{
    g_old_sink = log_get_sink();
    g_old_prefix = log_get_prefix();
    log_set_prefix(nullptr);
    clear();
    log_set_sink(capture_sink);
}

log_capture::~log_capture()
{
    log_set_sink(g_old_sink);
    log_set_prefix(g_old_prefix);
}

std::vector<std::string> log_capture::writes() const
{
    std::lock_guard<std::mutex> lock(g_mu);
    return g_writes;
}

std::string log_capture::text() const
{
    std::string all;
    for (auto& w : writes())
        all += w;
    return all;
}

bool log_capture::contains(const std::string& needle) const
{
    return text().find(needle) != std::string::npos;
}

size_t log_capture::count(const std::string& needle) const
{
    const std::string all = text();
    size_t n = 0;
    // An empty needle matches at once and moves the search on by 0, so the loop would not end.
    if (needle.empty())
        return 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size()))
        ++n;
    return n;
}

void log_capture::clear()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_writes.clear();
}
