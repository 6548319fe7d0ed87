#pragma once

// The engine's events about networks, members, peers and VPN domains, as
// the user interface applies them to its model: each handler changes the
// model, notes the change, hands the change list to the listeners ("flush
// now": only outside a batch and with the link ready; otherwise the end of
// the batch or the sync answer delivers it) and calls the event's own
// listener operation. A removal calls its operation before the flush, which
// frees the removed objects, so listeners always see a valid object; a
// set_ handler flushes first and then calls its operation.
//
// Every handler but set_peer and ev_remote_test checks the message's end
// before it changes anything. An object that the event names and the model
// lacks asserts and changes nothing. GUI thread only.

#include "client2/shared/vpn_domain_cfg.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

class ui;

void ui_ipc_on_batch(ui& u, parser& p);          // 130
void ui_ipc_on_set_network(ui& u, parser& p);    // 131
void ui_ipc_on_del_network(ui& u, parser& p);    // 132
void ui_ipc_on_set_peer(ui& u, parser& p);       // 133
void ui_ipc_on_del_peer(ui& u, parser& p);       // 134
void ui_ipc_on_set_member(ui& u, parser& p);     // 135
void ui_ipc_on_del_member(ui& u, parser& p);     // 136
void ui_ipc_on_ev_set_domain(ui& u, parser& p);  // 144
void ui_ipc_on_ev_del_domain(ui& u, parser& p);  // 145
void ui_ipc_on_remote_test(ui& u, parser& p);    // 150

// A renewed link takes the engine's picture afresh, as the start does,
// over the model the old link left: from ui_model_resync_begin (when the
// link is opened again) the records that the engine sends are noted, and
// ui_model_resync_end (at the sync answer, before the change list goes
// out) removes each network, peer, member and domain that the new picture
// left out, through its removal event's handler. Objects that are still
// there stay the same objects, so the windows that show them keep their
// state; the chat lines kept for them meanwhile come as every line does,
// the engine writing what this interface has not receipted. Outside a
// renewal the end does nothing.
void ui_model_resync_begin(ui& u);
void ui_model_resync_end(ui& u);

// Operations: 1 online, 2 offline, 3 leave, 4 delete. The answer goes to
// the acknowledgement listener.
void ui_ipc_send_network_op(ui& u, const std::string& network_id, uint8_t op, uint8_t arg);
void ui_ipc_send_mod_domain(ui& u, const std::string& name, const vpn_domain_cfg& cfg);
