#pragma once

// Where the engine lives on this machine, as both programs find it: the name
// of its service unit and its configuration folder, the one recorded in the
// machine registry or else the service's own. The engine resolves its folder
// with these; the user interface's self-diagnosis reads the same, so the two
// cannot disagree about where the engine keeps its files.
//
// Plain reads on the calling thread; any thread may call.

#include <string>

#include "platform/registry.h"

// The engine's systemd unit.
extern const char* const service_unit;

// The machine registry value that records the folder in use:
// "EngineConfigDir" under "Software\Brantor Tarnell".
extern const char* const engine_product_key;
extern const char* const engine_config_dir_value;

// The service's folder, $TARNELL_ROOT/var/lib/tarnell-2/engine, without a
// trailing slash.
std::string config_service_folder();

// The recorded folder; false when there is none. A value of another type
// than text is not a folder and counts as none (logged).
bool read_record(reg_root root, std::string& folder);
