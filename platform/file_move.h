#pragma once

// Moving a file to another folder without ever replacing a file there. Within
// one file system the move is a rename; across file systems the file is
// copied to a new file, flushed to the disk, and only then is the original
// unlinked, so a failure at any point leaves the original in place and no
// partial copy behind. Links are not followed (a link moves as a link within
// one file system and is refused across file systems).

#include <string>

// Returns 0, or a positive errno value: EEXIST when `to` exists already.
int os_move_file(const std::string& from, const std::string& to);
