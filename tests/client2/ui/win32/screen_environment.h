#pragma once

// The screenshot tests' X display (screen_environment.cc), for the tests
// that start or stop its tray host.

class x_display;

x_display& screen_display();
