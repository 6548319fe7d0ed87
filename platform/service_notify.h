#pragma once

// State reports to the service manager that started this process. systemd
// runs the engine as a Type=notify unit and hands it the address of its
// notification socket in $NOTIFY_SOCKET; without it the process was not
// started by the service manager and reports go nowhere.
//
// Callable from any thread (each report is one datagram on a socket of its
// own), so the stop handler may report STOPPING=1 while the loop thread runs.

#include <string>

// True when $NOTIFY_SOCKET names a socket to report to.
bool service_manager_present();

// Sends one report such as "READY=1\nSTATUS=running". Returns 0, or a positive
// errno value when the report could not be sent; without a service manager
// it sends nothing and returns ENOTCONN.
int service_notify(const std::string& state);
