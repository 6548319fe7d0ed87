#pragma once

// Test helper: a private X display for screenshot tests. Starts Xvfb on a
// free display number of its own choosing (-displayfd; no TCP, a 1280x800x24
// screen) and openbox as its window manager, and waits until the manager
// runs. A test may run twm in its place, a manager whose focus follows the
// mouse: it gives the focus to the window that the pointer enters and
// hands it to PointerRoot as the pointer leaves a window it manages. Both are children that die with the test process, and are ended and
// reaped when the object goes. Needs no xauth: the display takes local
// connections only.
//
// On request it also runs trayer, an XEmbed tray host (a notification
// area), for the tests of windows that hide into the tray; an X client
// learns of it through the tray selection's MANAGER message, so the caller
// still waits for its own side to see it.

#include <string>
#include <sys/types.h>

#include "support/temp_dir.h"

// The window managers that the display can run.
enum class x_wm { openbox, twm };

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

    // Starts trayer on the display and waits until its panel shows (through
    // xdotool); false (with error()) when it does not. A running one is left
    // alone.
    bool start_tray_host();
    // Ends and reaps trayer; the tray is gone once its window is.
    void stop_tray_host();
    bool tray_host_running() const { return tray_ > 0; }

    // Ends the window manager, for a test that runs a manager of its own,
    // and starts one again (false, with error(), when it does not get
    // ready): openbox unless named. A running one is left alone. twm places
    // each new window where it asks to be, or at random, never waiting for
    // a click to place it.
    void stop_window_manager() { stop(wm_); }
    bool start_window_manager(x_wm which = x_wm::openbox);
    // Stops the manager where it is (SIGSTOP), as a busy manager that reads
    // nothing for a while, or lets it go on (SIGCONT).
    void pause_window_manager(bool pause);

private:
    bool start_server();
    bool start_openbox();
    bool start_twm();
    void stop(pid_t& pid);

    temp_dir dir_;
    pid_t server_ = -1;
    pid_t wm_ = -1;
    pid_t tray_ = -1;
    bool ok_ = false;
    std::string name_;
    std::string error_;
};

// ":N" for the first display number from `from` on that no X server of this
// machine serves: no socket in the file system and none in the abstract
// namespace. For a program that must find no server there; numbers well
// above those that -displayfd hands out (from 0 upwards) stay free.
std::string x_display_unused(int from);
