#pragma once

// Settings and state files of the typed text format, saved so that a crash
// at any moment leaves a complete file to read: the save first creates an
// empty marker (name + ".updating"), then replaces the file whole (a new
// file, flushed, renamed over the old one), then writes "updated" into the
// marker, replaces name + ".bak" whole with the same text (a backup that
// cannot be written keeps the old one) and deletes the marker. A load that
// finds an empty marker reads the backup instead, and the file itself when
// there is no readable backup. Files are written readable and writable by
// their owner only, whatever mode an old file had, since they may hold
// encrypted passwords.
// Used on one thread at a time; nothing locks.

#include "client2/shared/cfg_table.h"

#include <string>

// The file's text; false (with a log line naming the file) when it cannot
// be opened, its size cannot be read, or it is empty, and when it cannot be
// read whole.
bool cfg_load(const std::string& name, std::string& out);
// False when the marker or the file cannot be written, with errno telling
// why; the old file is then left as it was, and a failure after the marker
// leaves the marker empty.
bool cfg_save(const std::string& name, const std::string& text);

// For tests: called after each step of a save (1 marker made, 2 file
// replaced, 3 marker says "updated", 4 backup written), so that a test can
// end its process there. Null in the programs.
extern void (*cfg_save_step)(int step);

// cfg_load, then cfg_parse_text; false when the text could not be read, and
// the table's variables then keep their values.
bool cfg_file_load(const std::string& name, cfg_table& table);
// cfg_format_text, then cfg_save.
bool cfg_file_save(const std::string& name, const cfg_table& table);
