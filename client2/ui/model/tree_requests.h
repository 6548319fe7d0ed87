#pragma once

// The requests that the network tree's menu sends about members and join
// requests: evicting a member, approving or rejecting a join request, and
// handing a network to the account's holder. GUI thread only.

#include <cstdint>
#include <string>

class ui;

// del_member (26): the network and the member's client id. Answered with
// fn_modify; the model follows from the engine's events.
void ui_ipc_send_del_member(ui& u, const std::string& network_id, const std::string& client_id);
// del_jreq (27): the network, the requester and 1 to approve or 0 to
// reject. Answered with fn_modify.
void ui_ipc_send_del_jreq(ui& u, const std::string& network_id, const std::string& requester, bool approve);
// transfer_nw_ownship (44): the network. Answered to the ack_cb.
void ui_ipc_send_transfer_nw_ownship(ui& u, const std::string& network_id);
