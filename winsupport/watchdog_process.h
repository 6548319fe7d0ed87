#pragma once

// CCreateProcess: the start of the watchdog next to the program's own file,
// and its end when the program ends normally.
//
// Start: "pid" after the first switch becomes this process's id; the first
// word names the program, looked for in the program's folder under "x64/"
// and then in the folder itself (a file of size 0 counts as missing), and
// started from an argument vector (never a shell) in a process group of its
// own, without waiting. A first word that holds a "/" is a path and is used
// as it stands.
//
// End (the destructor, only for a watchdog this object started): the escort
// event is set, then the watchdog's exit is polled `end_polls` times, 1 ms
// apart; unless it ended with code 0 by then, it is killed. Used by one
// thread (static construction and exit).

#include <cstdint>
#include <vector>

#include "winsupport/ref_string.h"

class shared_event;

class CCreateProcess {
public:
    CCreateProcess() = default;
    ~CCreateProcess();
    CCreateProcess(const CCreateProcess&) = delete;
    CCreateProcess& operator=(const CCreateProcess&) = delete;

    // Nonzero on success. With `already_existed` or `attached` nothing is
    // started and the result is 1. `pass_fds` (the unnamed objects) reach the
    // watchdog as descriptors 3, 4, ... when `inherit_handles` is set.
    int Start(const char16_t* command_template, bool already_existed, bool attached, bool inherit_handles,
              shared_event* event, const std::vector<int>& pass_fds = {});

    // The end, as the destructor runs it; runs once.
    void CTerminateProcess();

    CRefStringW command_template;
    CRefStringW command_line; // the program's path in quotes, then its arguments
    int process_id = 0;
    int start_result = 0;
    bool signal_at_end = true;
    bool terminate_at_end = true;
    bool already_existed = false;
    bool attached = false;
    bool inherit_handles = false;
    shared_event* event_handle = nullptr;
    unsigned end_polls = 3000;
    int last_exit_code = 259; // "still running" until an exit is read

private:
    bool ended_ = false;
};
