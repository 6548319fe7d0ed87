#pragma once

// Test helper: a private X display for screenshot tests. Starts Xvfb on a
// free display number of its own choosing (-displayfd; no TCP, a 1280x800x24
// screen) and openbox as its window manager, and waits until the manager
// runs. Both are children that die with the test process, and are ended and
// reaped when the object goes. Needs no xauth: the display takes local
// connections only.

#include <string>
#include <sys/types.h>

#include "support/temp_dir.h"

class x_display {
public:
    x_display();
    ~x_display();
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;

    // True when the server and the window manager run.
    bool ok() const { return ok_; }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    // Why the start failed.
    const std::string& error() const { return error_; }

private:
    bool start_server();
    bool start_window_manager();
    void stop(pid_t& pid);

    temp_dir dir_;
    pid_t server_ = -1;
    pid_t wm_ = -1;
    bool ok_ = false;
    std::string name_;
    std::string error_;
};
