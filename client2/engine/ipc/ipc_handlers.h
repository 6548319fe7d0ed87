#pragma once

// The requests' dispatch table. Each file of request handlers offers one
// registration function that puts its handlers into the table by type; the
// dispatcher's constructor calls them all (ipc_dispatch.cc), so a new
// file of handlers adds one line there.
//
// A handler gets the engine's context, the client and a reader that stands after the
// type byte. It reads its fields, acts, answers and returns; a read past the
// end raises parser::err, and the dispatcher requires that the whole message
// was read.

#include "common/msg.h"

#include <array>

struct engine_ctx;
class ipc_peer;

using ipc_handler = void (*)(engine_ctx& ctx, ipc_peer* client, parser& p);

struct ipc_table {
    std::array<ipc_handler, 256> by_type{};
};

// The dispatcher's own requests: login, disconnect, break_io, click_pi and 50.
void ipc_register_core(ipc_table& t);
// Peer settings and keys: 13 to 18 and set_vpn_alias (ipc_peer_cfg.cc).
void ipc_register_peer_cfg(ipc_table& t);
// VPN domains: 22 to 24 (ipc_domain.cc).
void ipc_register_domain(ipc_table& t);
// set_config: 25 (ipc_config.cc).
void ipc_register_config(ipc_table& t);
// Information, update and diagnostic requests: 28, 29, 33, 34, 36, 38, 41,
// 42, 43 and 48 (ipc_info.cc).
void ipc_register_info(ipc_table& t);
// Chat and system messages: 8 to 12 (ipc_chat.cc).
void ipc_register_chat(ipc_table& t);
// Identity and account: set_nickname, set_pass, cli_attach, deployid,
// set_proxy_pass (ipc_account.cc).
void ipc_register_account(ipc_table& t);
// Networks: 5 to 7, 20, 21, 26, 27 and 44 (ipc_network.cc).
void ipc_register_network(ipc_table& t);

// The table of the process, filled once.
const ipc_table& ipc_handlers();
