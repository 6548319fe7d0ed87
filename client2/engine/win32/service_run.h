#pragma once

// The service runner: installs or removes the service, runs as the service
// under systemd, or runs in the foreground, driving the process object
// through its `service` interface.
//
// As a service (-s, a Type=notify unit) it reports its states with
// sd_notify: READY=1 once the engine runs, STOPPING=1 when a stop arrives.
// The stop is SIGTERM (or SIGINT), taken by the signal thread and handed to
// the service's control handler there; the handler only changes the state and
// wakes the loop, every piece of engine work stays on the main thread. Power
// events reach the process object from the power monitor.

#include <cstdint>

#include "client2/engine/host_services.h"
#include "client2/engine/win32/service.h"

enum : uint32_t {
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_SHUTDOWN = 5,
};

enum : uint32_t {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
};

// argv[1] is the switch: -i install, -u uninstall, -s service, -a foreground.
// argv[0] is never read. Returns the exit code: 1 without a switch, 2 for one
// it does not know (or a failed foreground start), else the switch's.
int service_run(int argc, char** argv, service& svc, power_cb& power);

// The control handler of the running service; any thread. Stop and shutdown
// move the service to STOP_PENDING (also while it is starting: the stop is
// then honoured once the start is done); interrogate reports the state again.
// Returns 0. Does nothing outside a running -s.
uint32_t service_ctrl_handler(uint32_t control);

// Reports RUNNING while the start is still busy, so the service manager does
// not count a long start as hung. Does nothing outside a running -s.
void service_report_running();
