#pragma once

// The watchdog's report of a crash that an escorted program handed over: a
// readable text of its block (what failed, where, on which thread, the
// registers, the program file and the system), and the report's file name.

#include <cstdint>
#include <string>

struct escort_crash_data;

// `own_version` is the watchdog's own four-part version: the block's
// version text leaves the third number out, and a block whose text and
// revision are those of the watchdog's version (the programs and their
// watchdog are installed together) is reported with all four numbers, as
// the programs show their version everywhere else; another block's text
// is reported as it stands, with its revision.
std::string escort_report_text(const escort_crash_data& block, uint32_t pid, const uint32_t own_version[4]);

// "crash-<program>-<pid>.txt", the program being the block's module name
// with anything but letters, digits, '.', '-' and '_' turned to '_'.
std::string escort_report_name(const escort_crash_data& block, uint32_t pid);
