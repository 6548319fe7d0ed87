/*
 * Routes each message through write_locked, which holds the host's lock around prefix and text so
 * that they stay together. The hook slots are plain globals read without synchronisation, so they
 * must be set before other threads log. Failed checks log through the same path before their own
 * hook runs.
 */
#include "common/log.h"

#include <cstdio>

namespace {

log_prefix_hook g_prefix = nullptr;
log_sink_hook g_sink = log_sink_stdout;
log_lock_hook g_lock = nullptr;
log_lock_hook g_unlock = nullptr;
log_assert_hook g_assert = nullptr;

// Gives the prefix hook a variadic way into the sink. It takes no lock, because write_locked
// already holds it.
int print_to_sink(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = g_sink ? g_sink(format, args) : 0;
    va_end(args);
    return n;
}

void write_locked(bool with_prefix, const char* format, va_list args)
{
    if (g_lock)
        g_lock();
    if (g_sink) {
        if (with_prefix && g_prefix)
            g_prefix(print_to_sink);
        g_sink(format, args);
    }
    if (g_unlock)
        g_unlock();
}

} // namespace

void log_set_prefix(log_prefix_hook hook) { g_prefix = hook; }
void log_set_sink(log_sink_hook hook) { g_sink = hook; }
void log_set_lock(log_lock_hook lock, log_lock_hook unlock)
{
    g_lock = lock;
    g_unlock = unlock;
}
void log_set_assert_hook(log_assert_hook hook) { g_assert = hook; }
log_prefix_hook log_get_prefix() { return g_prefix; }
log_sink_hook log_get_sink() { return g_sink; }

int log_sink_stdout(const char* format, va_list args)
{
    int n = vfprintf(stdout, format, args);
    fflush(stdout);
    return n;
}

void log_vprintf(const char* format, va_list args)
{
    write_locked(true, format, args);
}

void log_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_locked(true, format, args);
    va_end(args);
}

void log_print_raw(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_locked(false, format, args);
    va_end(args);
}

bool log_assert_failed(const char* expression, const char* file, int line)
{
    log_printf("assert %s in %s:%d\n", expression, file, line);
    // The log call has released the lock by now, so the hook may log without deadlocking.
    if (g_assert)
        g_assert(expression, file, line);
    return false;
}
