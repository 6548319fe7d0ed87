#pragma once

// Runs a helper program and waits for it, for the few system tools the
// program still calls. The program is started from an argument vector with
// posix_spawn, never through a shell, so no argument can change what runs.
// The child gets standard input from /dev/null, the default signal mask and
// dispositions, and this process's environment; it is looked up in PATH when
// argv[0] holds no "/". Blocks the calling thread for at most the time-out.

#include <cstdint>
#include <string>
#include <vector>

// True only when the program ended within timeout_ms; *exit_code then holds
// its exit status (128 + the signal number when a signal ended it). On
// time-out the child is killed (SIGKILL) and reaped before the call returns.
bool run_command(const std::vector<std::string>& argv, uint32_t timeout_ms, int* exit_code = nullptr);
