#pragma once

// The running program's own file, for the service unit's command line.

#include <string>

// The absolute path of the executable (/proc/self/exe); empty when unknown.
std::string os_program_path();
