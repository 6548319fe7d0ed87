#pragma once

// The window manager's skip-taskbar state of a top-level window on X11
// (_NET_WM_STATE_SKIP_TASKBAR). Qt keeps unknown states of an unmapped
// window when it maps it, so the state is written on the window before it
// is shown and asked of the window manager once it is mapped. Does nothing
// on other platforms (the offscreen one of the tests). GUI thread only.

class QWidget;

void x11_set_skip_taskbar(QWidget* window, bool skip);
