#pragma once

// The peer property windows of the main window, owned here by the peer's
// client id: one per peer, opened through main_dialogs. Each window
// follows its peer's model changes and statistics itself; this map listens
// to the `ui` for the one change that is the owner's: a peer that leaves
// while the engine is online takes its window along (offline the model
// empties and the window shows the peer gone). GUI thread only.

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class main_dialogs;
class main_window_ops;
class peer_window;

class peer_windows final : public ui_cb {
public:
    // `main`: what the windows get back.
    peer_windows(ui& u, main_dialogs& dialogs, main_window_ops& main);
    ~peer_windows() override;
    peer_windows(const peer_windows&) = delete;
    peer_windows& operator=(const peer_windows&) = delete;

    // Brings the peer's window to the front, or opens one.
    void open(win32_peer* p);
    peer_window* find(const std::string& client_id) const;
    void close_all();
    // A window that closed itself leaves the map; it frees itself.
    void closed(const std::string& client_id);
    // Gives every window its taskbar entry or takes it away.
    void show_in_taskbar(bool on);

    void on_model_changed(const std::vector<model_change>& list) override;

private:
    ui& u_;
    main_dialogs& dialogs_;
    main_window_ops& main_;
    std::map<std::string, std::unique_ptr<peer_window>, std::less<>> windows_;
    ui_listen listen_;
};
