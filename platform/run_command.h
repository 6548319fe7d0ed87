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

// Starting a program without waiting for it (the crash watchdog, the user
// interface in a user's session). The child is made with fork and execve
// (no shell, no PATH search: argv[0] is the program's path) and, between the
// two, only async-signal-safe calls, so any thread of a threaded process may
// start one. posix_spawn cannot change the user and groups, which a start in
// a user's session needs, hence the fork.
//
// What the child gets, whatever the caller's state:
// - standard input from /dev/null; standard output and error as the
//   caller's; every other descriptor closed, except `pass_fds`;
// - no signal blocked and every signal at its default action;
// - with `new_session` a session (and process group) of its own, else with
//   `new_process_group` a process group of its own, so that a Ctrl+C or a
//   stop aimed at the caller's group does not reach it;
// - with `set_user` the given gid, supplementary groups and uid, set in that
//   order (the start fails when any of them cannot be set);
// - `env` as its whole environment when `replace_env` is set, else the
//   caller's.
//
// The caller owns the child: it must reap it, without blocking, once the
// returned pidfd turns readable (a loop watches it) or by polling
// run_command_poll, and close the pidfd. run_command_kill ends it.
struct run_start_options {
    bool new_process_group = false;
    bool new_session = false;
    bool set_user = false;
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;
    // Descriptors that the child keeps, as 3, 4, ... in this order.
    std::vector<int> pass_fds;
    bool replace_env = false;
    std::vector<std::string> env; // "NAME=value"
    // No log lines (the crash escort starts before the program's logging
    // is set up, and its start must not show on a console).
    bool quiet = false;
    // A pidfd for a loop to watch; a caller that polls does without.
    bool pidfd = true;
};

struct run_started {
    int pid = -1;
    int pidfd = -1; // readable once the child has ended; -1 on an old kernel
};

// Returns 0 with the child in `out`, or an errno value: of the fork, or of
// the child's set-up or execve (the child then ended with status 127 and was
// reaped). Logs the command and the outcome unless `quiet`.
int run_command_start(const std::vector<std::string>& argv, const run_start_options& opts, run_started& out);

// The state of a started child, without blocking. `ended` reaps it and
// gives its exit status (128 + the signal number when a signal ended it);
// `gone` means it is not (or no longer) this process's child.
enum class run_child_state { running, ended, gone };
run_child_state run_command_poll(int pid, int* exit_code = nullptr);

// SIGKILL to a started child (not yet reaped); false when it could not be
// sent.
bool run_command_kill(int pid);

// Whether a child started now would be stopped with this process's
// service: systemd runs the machine and this process lies in one of its
// service units, whose stop ends every process of the unit's control group,
// new sessions included. A child that must outlive such a stop is started
// as a unit of its own.
bool run_in_service_unit();
