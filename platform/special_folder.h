#pragma once

// The per-user folders that the design finds through the shell's special
// folders, mapped to the XDG base directories: the roaming application data
// is $XDG_CONFIG_HOME (~/.config), the local application data is
// $XDG_DATA_HOME (~/.local/share). The folder is not created.

#include <string>

enum class special_folder {
    app_data,
    local_app_data,
};

// True when a path was found.
bool shell_special_folder(special_folder id, std::string& path);
