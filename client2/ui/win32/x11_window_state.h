#pragma once

// States of a top-level window that only the X11 window manager knows: the
// skip-taskbar state (_NET_WM_STATE_SKIP_TASKBAR) and the request for the
// user's attention. Qt keeps unknown states of an unmapped window when it
// maps it, so a state is written on the window before it is shown and
// asked of the window manager once it is mapped. Does nothing on other
// platforms (the offscreen one of the tests). GUI thread only.

class QWidget;

void x11_set_skip_taskbar(QWidget* window, bool skip);

// Asks for the user's attention until withdrawn, or withdraws the request:
// the demands-attention state that taskbars flash
// (_NET_WM_STATE_DEMANDS_ATTENTION) and the ICCCM urgency hint of WM_HINTS.
// QWindow::alert is not used: Qt remembers its own alert and would not
// raise a second one after the program withdrew the first.
void x11_set_attention(QWidget* window, bool on);
