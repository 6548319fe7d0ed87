#pragma once

// Every system path of the program lies under one root, $TARNELL_ROOT (default
// "/"), so that tests and the demo run hermetically in a temporary folder as
// any user. Per-user paths follow the XDG variables.

#include <string>

// The root without a trailing slash ("" for "/").
std::string tarnell_root();

// tarnell_root() + rel, where rel is an absolute path such as "/var/lib/tarnell-2".
std::string root_path(const std::string& rel);

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string xdg_config_home();

// $XDG_DATA_HOME, else $HOME/.local/share.
std::string xdg_data_home();
