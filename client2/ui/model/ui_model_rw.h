#pragma once

// The core's own hold on the model's maps, the listener set, the change
// list, the acknowledged results' receiver and the batch flag: the engine's
// events, the change list's flush, the registration and the request layer
// add, replace and remove the objects here. Windows and other parts use the
// `ui`'s find, walk and change operations and never include this header.

#include "client2/ui/model/ui.h"

struct ui_model_rw {
    static ui_peer_map& peers(ui& u) { return u.peers_; }
    static ui_network_map& networks(ui& u) { return u.networks_; }
    static ui_domain_map& domains(ui& u) { return u.domains_; }
    static auto& peer_pcs(ui& u) { return u.peer_pcs_; }
    static std::set<ui_cb*>& listeners(ui& u) { return u.cb_; }
    static std::vector<model_change>& changes(ui& u) { return u.changes_; }
    static ui_ack_cb*& ack_cb(ui& u) { return u.ack_cb_; }
    static bool& ipc_batching(ui& u) { return u.ipc_batching_; }
    static ui_resync& resync(ui& u) { return u.resync_; }
    static const ui_peer_map& peers(const ui& u) { return u.peers_; }
    static const ui_network_map& networks(const ui& u) { return u.networks_; }
    static const ui_domain_map& domains(const ui& u) { return u.domains_; }
};
