#pragma once

// States of a top-level window that only the X11 window manager knows: the
// skip-taskbar state (_NET_WM_STATE_SKIP_TASKBAR) and the request for the
// user's attention. Qt keeps unknown states of an unmapped window when it
// maps it, so a state is written on the window before it is shown and
// asked of the window manager once it is mapped; a skip-taskbar state is
// written again when the manager takes the state of the withdrawn window
// away. Does nothing on other platforms (the offscreen one of the
// tests). GUI thread only.

class QWidget;

void x11_set_skip_taskbar(QWidget* window, bool skip);

// Asks for the user's attention until withdrawn, or withdraws the request:
// the demands-attention state that taskbars flash
// (_NET_WM_STATE_DEMANDS_ATTENTION) and the ICCCM urgency hint of WM_HINTS.
// QWindow::alert is not used: Qt remembers its own alert and would not
// raise a second one after the program withdrew the first.
void x11_set_attention(QWidget* window, bool on);

// Where the X server has the window's top-left corner now, in root (screen)
// coordinates, asked with one round trip; false off X11 or for a window
// without a native window. Qt's own idea of the place comes from the
// window manager's notices and can be stale (see ui_learn_window_position).
bool x11_window_origin(const QWidget* window, int& x, int& y);

// The order of a window's shows and hides with the window manager is
// x11_window_gate's (x11_window_gate.h).

// Keeps the frame that QWidget reports for the program's windows (pos(),
// frameGeometry()) in step with the frame that the window manager gives
// them. QWidget reads the frame's widths only when its window moves or is
// resized; when Qt handles such a notice before the manager has written
// the frame of a newly mapped window (late, under load), it keeps no frame
// at all, and a manager that frames the window where it asked to be sends
// no move to read it again. So whenever the manager writes the window's
// frame widths, a visible window whose frame differs reads them again.
// Once per application; call it before a window is first shown.
void x11_follow_frame_extents();
