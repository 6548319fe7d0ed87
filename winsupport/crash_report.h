#pragma once

// The watchdog's report of a crash that an escorted program handed over: a
// readable text of its block (what failed, where, on which thread, the
// registers, the program file and the system), and the report's file name.

#include <cstdint>
#include <string>

struct escort_crash_data;

std::string escort_report_text(const escort_crash_data& block, uint32_t pid);

// "crash-<program>-<pid>.txt", the program being the block's module name
// with anything but letters, digits, '.', '-' and '_' turned to '_'.
std::string escort_report_name(const escort_crash_data& block, uint32_t pid);
