// The main window's peer property windows: opening one per peer, the map
// that owns them, and closing the window of a peer that left.

#include "client2/ui/win32/main_window/peer_windows.h"

#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "common/log.h"

peer_windows::peer_windows(ui& u, main_dialogs& dialogs, main_window_ops& main) : u_(u), dialogs_(dialogs), main_(main)
{
    listen_.start(u_, this);
}

peer_windows::~peer_windows()
{
    listen_.stop();
    close_all();
}

void peer_windows::open(win32_peer* p)
{
    if (!p)
        return;
    auto it = windows_.find(p->id);
    if (it != windows_.end()) {
        it->second->ShowToFront();
        return;
    }
    std::unique_ptr<peer_window> w = dialogs_.open_peer_window(main_, p->id);
    if (w)
        windows_[p->id] = std::move(w);
}

void peer_windows::close_all()
{
    while (!windows_.empty()) {
        // Out of the map first: a window that tells of its closing finds
        // itself gone.
        auto node = windows_.extract(windows_.begin());
        node.mapped().reset();
    }
}

peer_window* peer_windows::find(const std::string& client_id) const
{
    auto it = windows_.find(client_id);
    return it == windows_.end() ? nullptr : it->second.get();
}

void peer_windows::closed(const std::string& client_id)
{
    auto it = windows_.find(client_id);
    if (it == windows_.end())
        return;
    // The window frees itself; the map only lets go of it.
    (void)it->second.release();
    windows_.erase(it);
}

void peer_windows::show_in_taskbar(bool on)
{
    for (auto& [id, w] : windows_)
        w->ShowInTaskbar(on);
}

void peer_windows::on_model_changed(const std::vector<model_change>& list)
{
    // Offline the whole model empties: the windows stay and show their
    // peers gone until they are back.
    if (u_.sta.state != STATE_online)
        return;
    for (const model_change& c : list) {
        if (c.kind() != MC_peer || c.op() != MC_delete || !c.peer)
            continue;
        auto it = windows_.find(c.peer->id);
        if (it == windows_.end())
            continue;
        auto node = windows_.extract(it);
        node.mapped().reset();
    }
}
