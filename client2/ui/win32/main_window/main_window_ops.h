#pragma once

// The way back from the windows that the main window opens (through
// main_dialogs) to the main window. CDialogMain implements it and hands it
// to every window it opens; the peer window and the browser login call it.
// GUI thread only; a call may come while the caller's own window is modal.

#include <cstdint>
#include <string>

class QWidget;
class win32_peer;

class main_window_ops {
public:
    virtual ~main_window_ops() = default;

    // The main window: parent and owner of the dialogs.
    virtual QWidget* main_window() = 0;
    // Renders the peer's label again into its tree items (kind: what
    // changed; force: whatever the template uses).
    virtual void RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force) = 0;
    // Refreshes every tree item of the peer, the title and the tray tip.
    virtual void UpdatePeerItems(win32_peer* p) = 0;
    // A peer window that closes itself leaves the main window's map
    // (peer_windows.h): the next open for that peer opens a new window. The caller
    // frees its window itself.
    virtual void PeerWindowClosed(const std::string& client_id) = 0;
    // Shows the main window (restored when minimised or hidden), raised
    // and active.
    virtual void BringToFront() = 0;
};
