// The main window's peer property windows.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/win32/main_window/main_dialogs.h"

void CDialogMain::OpenPeerWindow(win32_peer* p)
{
    if (!p)
        return;
    auto it = peer_windows_.find(p->id);
    if (it != peer_windows_.end()) {
        it->second->ShowToFront();
        return;
    }
    std::unique_ptr<peer_window> w = dialogs_.open_peer_window(*this, p->id);
    if (w)
        peer_windows_[p->id] = std::move(w);
}

void CDialogMain::ClosePeerWindows()
{
    while (!peer_windows_.empty()) {
        // Out of the map first: a window that tells of its closing finds
        // itself gone.
        auto node = peer_windows_.extract(peer_windows_.begin());
        node.mapped().reset();
    }
}

peer_window* CDialogMain::FindPeerWindow(const std::string& client_id) const
{
    auto it = peer_windows_.find(client_id);
    return it == peer_windows_.end() ? nullptr : it->second.get();
}

void CDialogMain::PeerWindowClosed(const std::string& client_id)
{
    auto it = peer_windows_.find(client_id);
    if (it == peer_windows_.end())
        return;
    // The window frees itself; the map only lets go of it.
    (void)it->second.release();
    peer_windows_.erase(it);
}
