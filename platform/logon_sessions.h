#pragma once

// Whether some user is logged on to the machine, at a seat or remotely, as
// logind records its sessions (sd-login). A session counts when it is of
// class "user" and active; logind counts sessions without a seat (ssh) as
// active.

// True when logind answered; `any` tells whether a user session is active.
// False on a machine without logind (not booted with systemd): the caller
// decides what that means. `err` is then 0, or a positive errno value when
// logind runs but could not be read.
bool logon_sessions_any_active(bool& any, int& err);

// The logind session of a process ("3", "c2"), for names of objects that a
// session's processes share; "0" when the process is in no session (a
// service, a container) or logind cannot say.
#include <string>
std::string logon_session_of(int pid);
