#pragma once

// Keeps an open popup (a menu) open when the window manager hands the X
// input focus to PointerRoot while the pointer is over it. A manager whose
// focus follows the mouse (twm) takes the focus from the program's window
// as the pointer leaves it, also for the program's own popup that has just
// been mapped under the pointer: it cannot tell an override-redirect popup
// from any other window. With PointerRoot the keys go to the window under
// the pointer, the popup, but Qt counts only focus given to its window:
// 100 ms after the focus went out it takes the application for inactive
// and closes every popup, so a context menu opened at the pointer closed
// again at once (in 16 of 20 right clicks), unless Qt's keyboard grab came
// first. Such a focus-out is dropped while a popup is open, the focus is
// PointerRoot and the top-level window under the pointer is one of the
// program's visible popups; any other focus-out, also one to a window the
// manager chose, reaches Qt as before. Does nothing off X11 (the offscreen
// platform of the tests). GUI thread only.

// Installs the watch once per application object; call it before a popup
// is shown.
void x11_keep_popup_focus();
