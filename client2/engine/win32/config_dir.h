#pragma once

// The engine's configuration directory: where its settings, identity, keys,
// state, log and chat logs live. The service's folder is
// $TARNELL_ROOT/var/lib/tarnell-2/engine (0700); the folder in use is
// recorded in the machine registry as "EngineConfigDir" under
// "Software\Brantor Tarnell". A configuration found in another recorded
// folder is moved into the service's folder once, whole or not at all.
//
// Runs on the main thread at start-up, before the engine exists, and logs
// every step.

#include <cstddef>
#include <string>

#include "client2/shared/engine_install.h"

// The names that make up a configuration ("?" is any one character).
extern const char* const config_file_patterns[];
extern const size_t config_file_pattern_count;

// Finds the folder at an ordinary start: the recorded one, else the
// service's (created and recorded). Drops an obsolete per-user record. False
// when no folder can be had (exit code 111), also when a link in its place
// leads to another user's folder (config_dir_link_ok; logged, and nothing
// made or recorded).
bool config_dir_resolve(std::string& folder);

// A link in the folder's place (a trailing slash aside) is followed only to
// a folder of the engine's own user: another user could read or replace
// what the engine writes there. True for such a link, with the folder's
// absolute name in `real`, and for anything else in the folder's place
// (`real` empty: left to the start's own checks); false with `why` ("it is
// a link to /mnt/x, which belongs to alice, not to root") when the folder
// at the link's end is another user's.
bool config_dir_link_ok(const std::string& folder, std::string& real, std::string& why);

// Moves a configuration from an older recorded folder into the service's
// folder and records the new folder; a failed move changes nothing, and so
// does a link in either place that leads to another user's folder.
void config_path_check();

// True when the folder holds "t2-engine.cfg" or "t2-engine-override.cfg".
bool has_config(const std::string& folder);

// Moves the files of `source` that match the patterns (all files when there
// are none) into `destination`, which is created; folders stay. Never
// replaces a file. When one move fails, the files moved before it are moved
// back, so nothing is split between the two folders; false then.
bool config_dir_copy(const std::string& source, const std::string& destination, const char* const* patterns,
                     size_t pattern_count);

// At every start: makes the folder private to its owner (0700) and every
// file of the configuration owner-only (0600) when they are looser,
// whoever made them, and logs each change; a link in the folder's place is
// followed to the folder it names when config_dir_link_ok takes it (else
// nothing is changed or removed, logged), and a file there keeps its mode.
// Removes the temporary files that a save of the engine's own files left
// when a crash stopped it (".t2-engine.cfg.t2tmp-Ab12Cd",
// ".t2-key-900-000-001.t2tmp-Ab12Cd": os_replace_file's form beside one of
// the names the engine writes, and nothing else). A missing folder is left
// for the start to report.
void config_dir_secure(const std::string& folder);

// Records the folder in the machine registry; false when it cannot be
// written (logged).
bool config_dir_store(const std::string& folder);
