#pragma once

// The description of this client that the browser login sends to the web
// service with its start-login request: the interface's language, the
// program's version and the running system. Made once by the window that
// owns the login, on the GUI thread, and copied into the login.

#include <string>

class ui_config;

struct login_client_info {
    std::string lang;        // Core.Language
    std::string app_version; // "%u.%u.%u.%u", the program's four numbers
    std::string os_name;     // the system's name: "Linux", release and machine
    std::string os_version;  // "%u.%u.%u", the kernel's leading numbers
};

// The four texts from the settings and the running kernel. The system is
// named as Linux names itself (the design's Windows product name and build
// have no counterpart here).
login_client_info login_client_info_make(const ui_config& cfg);
