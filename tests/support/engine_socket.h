#pragma once

// The engine program's user-interface socket under its $TARNELL_ROOT
// (engine_program.h), where the tests' links and raw clients connect.

#include <string>

inline std::string engine_socket(const std::string& root) { return root + "/run/tarnell-2/Tarnell2.Rpc"; }
