#pragma once

// The running program's four-part version (major, minor, patch, tweak),
// compiled in from the build's project version. It stands for the version
// resource of the program file, which every program of the build shares.

#include <cstdint>

void file_version_read(uint32_t v[4]);
