#pragma once

// The screenshot tests' X display (screen_environment.cc), for the tests
// that start or stop its tray host, and xdotool on it.

#include <string>
#include <vector>

class QWidget;
class x_display;

x_display& screen_display();

// Runs xdotool with `args` on the display, after what this process asked
// of the X server has gone out; true when it ends with 0.
bool screen_xdotool(const std::vector<std::string>& args);

// Activates the window through the window manager (xdotool) and waits until
// Qt has seen the X focus come to it: the keys that xdotool sends next go
// where the focus is, and its own watch (--sync) is of the manager's
// active window, which the manager may name before the focus is there.
bool screen_activate(QWidget* window);
