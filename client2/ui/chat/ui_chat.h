#pragma once

// Chat and system messages on the user interface's side: the senders of
// chat messages and of a page of a chat log; the handlers of their answers
// and of the events of a received message, a typing peer and a system
// message, which the engine numbers and keeps until this interface sends
// it a receipt (chat_receipts.h). A chat target is
// a peer (flag 0, its client id) or a network (flag 1, its id). System
// messages become tray messages. GUI thread only; no chat state is kept
// here.

#include "common/msg.h"

#include <cstdint>
#include <string>

class ui;
struct sm_record;

void ui_ipc_send_im_message(ui& u, uint8_t to_network, const std::string& target, const std::string& text);
void ui_ipc_send_im_load_log(ui& u, uint8_t to_network, const std::string& target, uint32_t a, uint32_t b,
                             uint32_t c);
// Tells a peer that the user is typing to it; never answered.
void ui_ipc_send_im_typing(ui& u, const std::string& peer_id);

void ui_ipc_on_im_message_result(ui& u, parser& p);  // 8
void ui_ipc_on_im_load_log_result(ui& u, parser& p); // 11
void ui_ipc_on_im_receipt_result(ui& u, parser& p);  // 45
void ui_ipc_on_im_message(ui& u, parser& p);         // 137
void ui_ipc_on_im_typing(ui& u, parser& p);          // 138
void ui_ipc_on_sm_message(ui& u, parser& p);         // 139

// At the end of each turn that dispatched engine messages, and as the link
// ends: the file of unread messages takes the mark of the lines kept
// (chat_receipts.h) with one write, and then the engine its receipt.
void ui_chat_receipt(ui& u);
// After a line the file could not take, once it has room: asks the engine
// again for the lines of the chats that wait, and for every line after
// the last handled.
void ui_chat_ask_again(ui& u);

// True for an engine message that carries a chat line (a received
// message's event).
bool ui_ipc_carries_chat(const bytes& msg);
// Offers the chat lines of such a message, which waits for its dispatch, to
// the listeners (on_im_arrived); anything else, and a malformed message
// (its dispatch says so), offers nothing.
void ui_ipc_offer_chat(ui& u, const bytes& msg);

// Puts a system message into the tray queue by its priority; a notice of
// type 5 first withdraws the queued one, and one with a zero pair only
// withdraws.
void ui_sm_to_tray(ui& u, const sm_record& sm);
