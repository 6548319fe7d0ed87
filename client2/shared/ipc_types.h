#pragma once

// The numbers of the protocol between the engine and its user interfaces
// and command-line client: client states, result codes, client flags and the
// message types. Requests run from 1 to 50, events from 129 up.

#include <cstdint>

constexpr uint8_t ipc_protocol_version = 28;

// The states of a client's link, as the engine and the command-line client
// keep them: the hello step, the sync step, ready, dead. A command-line
// client's link is new until it sends its hello.
enum : uint32_t {
    IPCS_new = 0,
    IPCS_hello = 1,
    IPCS_sync = 2,
    IPCS_ready = 3,
    IPCS_dead = 4,
};

// The engine takes one change request a second from command-line clients
// (all of them together); a request that comes sooner is answered busy. A
// command that sends two changes waits this long between them.
constexpr uint32_t ipc_cli_change_gap_ms = 1000;

// Client flags of the sync request.
enum : uint32_t {
    IPCF_cli = 1, // the command-line client
};

// Bits of the byte that may follow set_config's settings record (a record
// alone has none).
enum : uint8_t {
    // The record's login password was typed for a login (a login prompt):
    // an engine that has logged in with another since refuses the record
    // with IPCR_logged_in rather than put it in place of the one that the
    // servers accepted. A record without it is taken as it is, at any
    // state.
    IPC_config_for_login = 1,
};

// The chat lines and system messages (IPC_ev_im_message, IPC_sm_message)
// carry the engine's run id (u64) and their number (u64) first. A user
// interface answers with IPC_im_receipt [run id u64][through u64][flags u8]:
// it kept every line of that run through that number; then, optionally,
// a count and per chat [kind u8][id string][from u64]: save that chat's
// lines from that number on, which it could not keep (the engine holds
// them). With IPC_receipt_resend it asks for every later line again, and
// for those of the chats named, in order, and the engine answers
// [IPC_im_receipt][run id][first number sent again] ahead of them.
enum : uint8_t {
    IPC_receipt_resend = 1,
};

// Result codes of answers. Codes of the servers pass through unchanged.
enum : uint8_t {
    IPCR_ok = 1,
    IPCR_error = 2,
    IPCR_not_found = 3,
    IPCR_bad_param = 4,
    IPCR_busy = 5,
    IPCR_not_sent = 6, // a chat text that reached no peer's engine (offline, or its tunnel went first)
    IPCR_too_long = 7, // a chat text over chat_text_max (ipc_limits.h)
    IPCR_denied = 8,
    // A settings record whose login password was typed for a login came
    // after the engine had logged in with another: nothing was changed.
    IPCR_logged_in = 9,
    IPCR_refused = 10, // a chat text the peer's engine refused: it holds too much unread chat (Chat.KeptMiB)
    IPCR_no_answer = 254, // the servers did not reply within the answer time-out
    IPCR_offline = 255,   // not possible while offline
};

enum : uint8_t {
    // Requests.
    IPC_hello = 1,
    IPC_sync = 2,
    IPC_login = 3,
    IPC_disconnect = 4,
    IPC_create_net = 5,
    IPC_join_net = 6,
    IPC_network_op = 7,
    IPC_im_message = 8,
    IPC_im_typing = 9,
    // 10 and 12 asked for the lines kept for a chat and the system
    // messages: the engine now writes every line until it is receipted.
    IPC_im_load_log = 11,
    IPC_get_peer_cfg = 13,
    IPC_set_peer_cfg = 14,
    IPC_get_peer_key = 15,
    IPC_set_peer_key = 16,
    IPC_del_peer_key = 17,
    IPC_enum_peer_keys = 18,
    IPC_set_nickname = 19,
    IPC_set_net_pass = 20,
    IPC_set_net_bits = 21,
    IPC_add_domain = 22,
    IPC_mod_domain = 23,
    IPC_del_domain = 24,
    IPC_set_config = 25,
    IPC_del_member = 26,
    IPC_del_jreq = 27,
    IPC_update_get_version = 28,
    IPC_update_get_package = 29,
    IPC_break_io = 30,
    IPC_click_pi = 31,
    IPC_cli_attach = 32,
    IPC_get_t2_info = 33,
    IPC_get_t2_netw = 34,
    IPC_set_pass = 35,
    IPC_req_stats = 36,
    IPC_fn_modify = 37, // answer only
    IPC_get_list = 38,
    IPC_list_network = 39, // answer only
    IPC_list_peer = 40,    // answer only
    IPC_get_peer = 41,
    IPC_get_network = 42,
    IPC_load_ipv6 = 43,
    IPC_transfer_nw_ownship = 44,
    IPC_im_receipt = 45, // never answered
    IPC_set_vpn_alias = 46,
    IPC_deployid = 47,
    IPC_remote_test_start = 48,
    IPC_set_proxy_pass = 49,
    IPC_reserved = 50,

    // Events.
    IPC_set_state = 129,
    IPC_batch = 130,
    IPC_set_network = 131,
    IPC_del_network = 132,
    IPC_set_peer = 133,
    IPC_del_peer = 134,
    IPC_set_member = 135,
    IPC_ev_del_member = 136,
    IPC_ev_im_message = 137,
    IPC_ev_im_typing = 138,
    IPC_sm_message = 139,
    IPC_ev_peer_stats = 140,
    IPC_ev_set_peer_cfg = 141,
    IPC_ev_set_peer_key = 142,
    IPC_ev_del_peer_key = 143,
    IPC_ev_set_domain = 144,
    IPC_ev_del_domain = 145,
    IPC_ev_set_config = 146,
    IPC_ev_attach_needed = 147,
    IPC_req_refused = 148,
    IPC_ev_remote_test = 150,
    IPC_ev_online_refused = 151,
};
