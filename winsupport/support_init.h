#pragma once

// The support library's start-up, run once per process by the first escort
// (before the program's entry). Here it has one job: to fill the library's
// version record from the release record (Windows error modes, the table of
// bound entry points and socket start-up have no counterpart). Its result is
// recorded by the escort and changes nothing else.

#include "winsupport/os_identity.h"

// True when the version record could be filled (extended or basic form).
// Later calls return the first result.
bool winsupport_init();
// Teardown; registered by winsupport_init to run at exit.
void winsupport_term();

// The version record that the start-up filled (size 0 before it ran or when
// it failed).
const winsupport_version_info& winsupport_library_version();
