#pragma once

// New temporary files in the user's temporary folder ($TMPDIR, else /tmp),
// made with mkstemp: the name is unique, the file did not exist before and
// is readable and writable by its owner only, so another user cannot place
// or swap it. The caller removes the file when done (os_remove).

#include <string>

// Creates an empty file named `prefix` followed by six random characters.
// False (with `path` unchanged) when it cannot be made.
bool os_temp_file(const std::string& prefix, std::string& path);
