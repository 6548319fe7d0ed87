#pragma once

// The engine's log hooks. The process entry installs the prefix and the sink
// before any other work; the host's main routine installs the lock pair and
// the prefix and sink again before it starts the engine.
//
// Every write goes to standard output and, while logging to a file is on,
// is appended to that file, which stays open between writes (client2/
// shared/log_file.h); every 16th file write checks the file's size
// and, at the rotate size, moves the file aside to its name with ".old"
// appended (replacing an older one). The last 64 writes, each cut to 255
// characters, stay in `log_history` for the crash log. The prefix reaches
// the sink as a write of its own, so the kept lines and the write count
// include the prefixes. One process-wide mutex, taken by the lock hooks,
// serialises all of it: any thread may log.
//
// Texts from outside reach the log too (other members' nicknames, network
// names, server texts): control characters and bytes that are not UTF-8 are
// written escaped (text_printable, backslashes kept), so that they can
// neither drive the terminal of whoever reads the log nor forge a line of
// it. A line break inside one write continues on a line that starts with a
// tab, which no line of the log's own does; the write's final line end
// stays.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "client2/shared/log_file.h"
#include "common/log.h"

// Prints "MM/DD hh:mm:ss.mmm [tid] " through the printer (local time, the
// kernel's thread id) and returns the printer's count.
int log_prefix_engine(log_printer printer);

// Formats and writes one text as described above; returns 0.
int log_sink_engine(const char* format, va_list args);

void log_lock_engine();
void log_unlock_engine();

// The sink's settings: whether to log to a file (Debug.Log), the file
// (Debug.LogFile; empty: none) and the rotate size in bytes (Priv.LogRotate).
// Taken under the log lock; the engine calls it whenever they change.
void log_sink_engine_configure(bool log_to_file, const std::string& file, uint64_t rotate_bytes);

// The sink's history (one per process, as the logger is).
log_history& engine_log_history();
