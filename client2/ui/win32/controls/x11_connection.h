#pragma once

// Qt's own connection to the X server, and the atoms asked on a
// connection: for the window code that speaks to the window manager or a
// selection's owner where Qt has no call for it. GUI thread only.

#include <xcb/xcb.h>

// Qt's xcb connection; null off X11 (the offscreen platform of the tests).
xcb_connection_t* x11_qt_connection();

// The atom named `name`, asked with one round trip; XCB_ATOM_NONE when the
// server gave none.
xcb_atom_t x11_atom(xcb_connection_t* c, const char* name);
