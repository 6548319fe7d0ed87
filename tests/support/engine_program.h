#pragma once

// Test helper: the engine program `tarnell-2 -c <folder> -a` in the
// foreground, with a temporary root as $TARNELL_ROOT and inside a network
// namespace of the test's, so that its monitors and probes see only the
// test's links. Its control socket is <root>/run/tarnell-2/Tarnell2.Rpc.

#include "support/child_process.h"
#include "support/netns.h"

#include <memory>
#include <string>

// The line the engine prints once it runs (its control socket is open).
constexpr const char* engine_running_line = "app: running ..\n";

// Starts `program` (the test's path of tarnell-2); the caller waits for
// engine_running_line.
std::unique_ptr<child_process> engine_program_start(const std::string& program, const netns& ns,
                                                    const std::string& root, const std::string& cfg_dir);
