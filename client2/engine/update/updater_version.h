#pragma once

// The version information that the version URL answers: lines ended by LF
// or CR LF, "version:", "changes:" (optional), "package:" and "details:"
// (optional), each key at the start of the text left by the field before.
// A value runs from after the key and its blanks to the next LF, which must
// be there.

#include "client2/engine/update/updater.h"

#include <string>

// Fills the version, changes, package, release time (n1) and details
// number (n2) of `out`; false when the version or the package is missing,
// with a log line that says which. Details that do not scan as
// "%d, %d:%d, %d/%d/%d" (number, hour, minute, day, month, year) or lie
// outside their ranges leave both numbers 0.
bool version_info_parse(std::string text, updater_status& out);

// The local standard time (no daylight saving) of a date, in seconds since
// 1970; 0 when it cannot be represented.
uint32_t local_standard_time(int year, int month, int day, int hour, int minute);
