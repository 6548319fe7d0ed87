#pragma once

// The user interface's command line. Each argument is compared whole and
// case-sensitively, left to right, so a later option overrides an earlier
// one; unrecognised arguments are ignored, and an option that takes
// arguments consumes them even when they are unusable.
//
//   -c, -config, --config FOLDER       the settings folder
//   -no-splash, --no-splash            no start-up window
//   -m, --monitor-upgrade [PROGRAM [FOLDER]]
//                                      wait for an upgrade, then start PROGRAM
//   -t, --ipc-timeout SECONDS          how long to wait for the engine (0..600)
//   -a, --auto-start                   started for a logged-on user: no splash,
//                                      no messages, wake nobody, wait 180 s

#include <string>
#include <vector>

class win32_config;

struct ui_start_options {
    std::string settings_folder; // empty: the default folder
    bool monitor_mode = false;
    std::string monitor_program;
    std::string monitor_folder;
};

// `args` without the program's name. Sets the settings' pipe time-out,
// no-splash, auto-start and quiet fields.
void parse_command_line(const std::vector<std::string>& args, win32_config& cfg, ui_start_options& o);
