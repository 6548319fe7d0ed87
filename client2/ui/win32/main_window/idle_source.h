#pragma once

// Where automatic away learns how long the user has been idle: the time
// since the last keyboard or pointer input of the session. The main window
// asks once a second on the GUI thread.

#include <cstdint>
#include <memory>

class idle_source {
public:
    virtual ~idle_source() = default;
    // Milliseconds since the user's last input; false when the source can no
    // longer tell (automatic away then stays off).
    virtual bool idle_ms(uint64_t& ms) = 0;
};

// The X server's MIT-SCREEN-SAVER idle counter, asked over Qt's own xcb
// connection. Null, with one log line, when there is none to ask: another
// platform than xcb, a Wayland session (XWayland sees only the input that
// goes to X clients), or a server without the extension.
std::unique_ptr<idle_source> x11_idle_source_create();
