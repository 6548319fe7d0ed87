#pragma once

// Test helper: runs a program as a real child process and waits for it.

#include <string>
#include <vector>

// Runs argv (no shell) and returns the wait status as waitpid gives it, or
// -1 when the program could not be started.
int run_child(const std::vector<std::string>& argv);
