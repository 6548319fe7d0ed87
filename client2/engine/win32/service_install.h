#pragma once

// Installing and removing the engine's systemd service ("tarnell-2.service",
// running the program with -s), through systemd's Manager on the system bus.
// The texts are for the administrator at the console: they go to standard
// output, not to the log.

#include "client2/engine/win32/service.h"
#include "client2/shared/engine_install.h"

// Stops and removes an installed service first, then writes the unit,
// enables it for the multi-user target and starts it. Exit code: 0 started,
// 11 no service manager, 12 not created or not started.
int service_install(service& svc);

// Stops the service, disables it and removes its unit. Exit code: 0 removed
// or not installed, 11 no service manager, 12 its state cannot be read, 13
// the unit cannot be removed.
int service_uninstall(service& svc);

// "\nerror: " and the text, on standard output.
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
