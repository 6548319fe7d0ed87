#pragma once

// Test helper: runs a program as a real child process.

#include <string>
#include <sys/types.h>
#include <vector>

// Runs argv (no shell) and returns the wait status as waitpid gives it, or
// -1 when the program could not be started.
int run_child(const std::vector<std::string>& argv);

// Starts argv (no shell) in the background with `env` ("NAME=value") added
// to this process's environment; its standard output goes to `out_fd` when
// that is not -1. Returns the pid, or -1.
pid_t start_child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int out_fd = -1);

// Waits for a child of start_child; returns its wait status, or -1 when it
// has not ended within timeout_ms (it is then killed and reaped).
int wait_child(pid_t pid, int timeout_ms = 30000);
