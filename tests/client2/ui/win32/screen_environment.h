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

// Asks the window manager to close the window, as a taskbar's close does
// (_NET_CLOSE_WINDOW): the manager sends the window its WM_DELETE_WINDOW.
// Sent on Qt's own connection, after what this process asked before it.
void screen_wm_close(QWidget* window);
