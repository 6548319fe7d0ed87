#pragma once

// The process-wide logger: one printf-style channel without levels. A message
// starts with a short lower-case area word and a colon ("cfg: ", "ipc: ") and
// ends with "\n". Four hook slots let the host decide where text goes: a
// prefix (time, thread), a sink, and a lock pair that serialises prefix and
// message against other threads. Until the host installs its own, there is no
// prefix, the sink prints on standard output and the lock does nothing.
// Formatting, cutting and keeping text are the sink's business.

#include <cstdarg>

// A printf-style function handed to the prefix hook; it writes straight to the
// sink, so the prefix reaches the sink as a write of its own.
using log_printer = int (*)(const char* format, ...);
using log_prefix_hook = int (*)(log_printer printer);
using log_sink_hook = int (*)(const char* format, va_list args);
using log_lock_hook = void (*)();

void log_set_prefix(log_prefix_hook hook);
// A null sink silences the logger entirely, prefix included.
void log_set_sink(log_sink_hook hook);
void log_set_lock(log_lock_hook lock, log_lock_hook unlock);

log_prefix_hook log_get_prefix();
log_sink_hook log_get_sink();

// The sink that is installed before the host installs its own.
int log_sink_stdout(const char* format, va_list args);

void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char* format, va_list args);
// Writes through the sink under the lock, without the prefix; ends a
// multi-line block.
void log_print_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Non-fatal check: a false expression logs "assert <expr> in <file>:<line>"
// and execution goes on. It yields the expression's truth, so a caller can
// write `if (!ASSERT(p)) return;`.
bool log_assert_failed(const char* expression, const char* file, int line);
// Called after the log line of every failed check (none by default). The
// programs go on as written; a harness that must see a broken check as a
// finding (the fuzz targets) installs one that ends the process.
using log_assert_hook = void (*)(const char* expression, const char* file, int line);
void log_set_assert_hook(log_assert_hook hook);
#define ASSERT(expr) ((expr) ? true : log_assert_failed(#expr, __FILE__, __LINE__))
