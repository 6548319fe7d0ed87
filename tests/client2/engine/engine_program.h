#pragma once

// The engine program for the socket tests: `tarnell-2 -c <folder> -a` in
// the foreground, with a temporary root as $TARNELL_ROOT and inside a
// network namespace of the test's, so that its monitors and probes see only
// the test's links. The control socket is <root>/run/tarnell-2/Tarnell2.Rpc.

#include "support/child_process.h"
#include "support/netns.h"

#include <memory>
#include <string>

// Starts the engine; with `wait_running` it waits until the engine runs
// (its control socket is open) and fails the test when it does not.
std::unique_ptr<child_process> start_engine_program(const netns& ns, const std::string& root,
                                                    const std::string& cfg_dir, bool wait_running = true);
