#pragma once

// The user interface's log hooks. The program installs all four first; the
// settings reach the sink through ui_log_configure, which the settings
// object calls after every load and save.
//
// The sink writes nothing to standard output: the interface has none worth
// the name. It keeps the last 64 writes, each cut to 255 characters, in the
// history for crash reports, and while logging to a file is on appends each
// write whole to that file, which stays open between writes and moves aside
// to its name with ".old" appended at the rotate size (client2/shared/
// log_file.h). The prefix reaches the sink as a write of its own, and the
// file with its message, in one system call. One process-wide mutex, taken
// by the lock hooks, serialises all of it: the GUI thread and the worker
// both log.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "client2/shared/log_file.h"
#include "common/log.h"

// Prints "MM/DD hh:mm:ss.mmm " (local time, no thread id) through the
// printer and returns the printer's count.
int ui_log_prefix(log_printer printer);

// Formats and takes one write as described above; returns 0.
int ui_log_sink(const char* format, va_list args);

void ui_log_lock();
void ui_log_unlock();

// Debug.Log, Debug.LogFile (empty: none) and Adv.LogRotate, taken under the
// log lock. Until the first call nothing goes to a file.
void ui_log_configure(bool log_to_file, const std::string& file, uint64_t rotate_bytes);

// Ends logging to a file and removes the log file when this process created
// it (one it found there stays); true when it removed one. For a run that
// must leave nothing of its own behind.
bool ui_log_remove_own_file();

// The sink's history (one per process, as the logger is); the crash report
// writes it.
log_history& ui_log_history();
