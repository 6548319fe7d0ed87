#pragma once

// Starting other programs from the windows: the desktop's opener for web
// and mail links, the file manager on the program's own folders, and any
// program by argument vector. Nothing goes through a shell and nothing is
// waited for. GUI thread only.

#include "client2/ui/lng_ids.h"

#include <cstdint>
#include <string>
#include <vector>

// Where process starts go. The product form starts the program detached
// (platform/detached_start.h) and, when it cannot, logs it and tells the
// user in a message box which program was missing; tests put a recording
// one in its place.
class ui_launcher {
public:
    virtual ~ui_launcher() = default;
    // True when the program was started.
    virtual bool start(const std::vector<std::string>& argv) = 0;
};

// Replaces the launcher (null puts the product form back); the caller keeps
// ownership and must put it back before the launcher goes.
void ui_set_launcher(ui_launcher* launcher);

// Starts the program; true when it started. Returns without waiting.
bool ui_create_process(const std::vector<std::string>& argv);

// Opens a web or mail address (http, https, mailto) with the desktop's
// opener. Any other target (a local file or program that a chat or server
// link may name) is logged and refused: false, nothing started.
bool ui_shell_open(const std::string& target);

// Opens a folder that the program itself shows (its settings or log folder)
// in the file manager; false for anything but an absolute path.
bool ui_open_local_folder(const std::string& path);
