#pragma once

// The user interface's requests that no one dialog owns, and the handlers
// of their answers and of the events that belong to them: the engine's
// per-peer connection options, the trusted peer keys, the
// settings record, the update check, the peer-information request, the
// account attach and password, the statistics subscription and loading
// IPv6, the remote test. Senders log "ipc: sending ...", queue the message on the engine
// link and never wait; handlers log "ipc: received ..." and tell the
// listeners. GUI thread only.
//
// A handler gets the reader positioned after the type byte and throws
// parser::err on a short or malformed message, which ends the link; a
// result other than IPCR_ok asserts but never ends the link.

#include "client2/shared/peer_key.h"
#include "client2/shared/shared_peer_cfg.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

class ui;

void ui_ipc_send_get_peer_cfg(ui& u, const std::string& peer_id);
// Stores the options as the peer's entry of peer_pcs, sends them and tells
// the listeners before the engine confirms. Without an entry (the options
// were never received) it asserts and sends nothing.
void ui_ipc_send_set_peer_cfg(ui& u, const std::string& peer_id, const shared_peer_cfg& pc);
void ui_ipc_send_get_peer_key(ui& u, const std::string& peer_id);
void ui_ipc_send_set_peer_key(ui& u, const std::string& peer_id, const peer_key& key);
// The engine forgets the peer's trusted key; its answer and event follow.
void ui_ipc_send_del_peer_key(ui& u, const std::string& peer_id);
void ui_ipc_send_enum_peer_keys(ui& u, uint32_t first, uint32_t count);
// The whole settings record of the ui's settings; it carries passwords in
// the clear (the wire format), so the message is wiped once queued.
void ui_ipc_send_set_config(ui& u);
// The same, with the login password that a login prompt took: an engine
// that another login brought to logged in meanwhile with another password
// keeps that one and answers IPCR_logged_in.
void ui_ipc_send_set_config_for_login(ui& u);
void ui_ipc_send_update_get_version(ui& u);
// Asks the engine to download, check and launch the offered version.
void ui_ipc_send_update_get_package(ui& u);
void ui_ipc_send_get_t2_info(ui& u);
void ui_ipc_send_cli_attach(ui& u, const std::string& account, uint8_t flag);
void ui_ipc_send_set_pass(ui& u, const std::string& first, const std::string& second);
// An empty peer id subscribes to (or unsubscribes from) all peers.
void ui_ipc_send_req_stats(ui& u, uint8_t on, const std::string& peer_id);
// Asks the engine to run a remote test with the peer: `version` is the
// test's version, the peer's report comes back in a remote_test event.
void ui_ipc_send_remote_test_start(ui& u, const std::string& peer_id, uint16_t version);
// The caller stores the wanted IPv6 bits with the ui's set_load_ipv6_bits right after.
void ui_ipc_send_load_ipv6(ui& u);

// The peer's entry of peer_pcs; with `create` a missing one is made with
// the defaults, otherwise null.
shared_peer_cfg* ui_peer_pc_get(ui& u, const std::string& peer_id, bool create);

// Stores the engine's record of a good answer and tells the listeners.
void ui_ipc_on_get_peer_cfg(ui& u, parser& p);      // 13
// A result other than IPCR_ok asks for the engine's record again.
void ui_ipc_on_set_peer_cfg(ui& u, parser& p);      // 14
void ui_ipc_on_ev_set_peer_cfg(ui& u, parser& p);   // 141
void ui_ipc_on_get_peer_key(ui& u, parser& p);      // 15
void ui_ipc_on_set_peer_key(ui& u, parser& p);      // 16
void ui_ipc_on_del_peer_key(ui& u, parser& p);      // 17
void ui_ipc_on_enum_peer_keys(ui& u, parser& p);    // 18
void ui_ipc_on_ev_set_peer_key(ui& u, parser& p);   // 142
void ui_ipc_on_ev_del_peer_key(ui& u, parser& p);   // 143
void ui_ipc_on_load_ipv6(ui& u, parser& p);         // 43
