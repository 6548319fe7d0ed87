#pragma once

// The installer command of an update: an argument vector from the setting
// Update.Installer, started without a shell and outside the engine's
// service, so that it survives the service's stop that installing a new
// engine brings.

#include <string>
#include <vector>

// The installer text of the setting: arguments separated by blanks; an
// argument in double quotes may hold blanks (there are no escapes); every
// "$file" in an argument becomes `file`. False when the text holds no
// argument, a quote is left open, or the program is not an absolute path
// (there is no PATH search).
bool installer_argv(const std::string& setting, const std::string& file, std::vector<std::string>& out);

// What is started for `argv`: under a service manager that would stop the
// installer with the engine, a transient unit of its own through
// systemd-run, which returns once the unit is queued; else `argv` itself
// (started in a session of its own).
std::vector<std::string> installer_start_argv(const std::vector<std::string>& argv, bool as_unit);
