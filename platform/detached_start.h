#pragma once

// Starting a desktop program that the caller never waits for (the shell's
// opener, a terminal): the user interface's way of running other programs.
// The program is looked up in PATH when argv[0] holds no "/" and started
// through run_command_start, so it never goes through a shell and gets
// standard input from /dev/null, no blocked or handled signal, no other
// descriptor of ours, and a process group of its own. A thread of its own
// reaps it when it ends, so a finished program never stays a zombie.
// Returns at once; any thread.

#include <string>
#include <vector>

// 0 with the child's pid in *pid (when given), or an errno value: ENOENT
// when the program is not found in PATH, else that of the start.
int start_detached(const std::vector<std::string>& argv, int* pid = nullptr);

// Waits for a started child on a thread of its own, which ends with it, so
// that the child never stays a zombie. For children that nothing else of the
// process waits for.
void reap_detached(int pid);
