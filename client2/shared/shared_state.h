#pragma once

// The session state that the engine and its user interfaces share: the body
// of set_state and part of the sync answer. The engine's engine_state and
// the user interface's ui_state build on it and add their own members after
// it. Plain data: no virtual operations.

#include "client2/shared/net_state.h"
#include "common/msg.h"

#include <array>
#include <cstdint>
#include <string>

// Bits2's account bits that the engine's session and settings both read.
constexpr uint32_t acc_attached = 0x80;
constexpr uint32_t acc_attach_pending = 0x100;

// Bits of the engine's status byte (`status`). A failed save can leave out
// of the settings folder what a stop would lose; the engine writes it at
// its next save that succeeds, and the user interfaces say meanwhile that
// it is not saved yet.
enum : uint8_t {
    STATUS_started = 0x01,
    STATUS_account_unsaved = 0x02,    // the enrolment's client id and login password
    STATUS_login_pass_unsaved = 0x04, // the login password that the servers took last
};

// The server connection as the session last set it up.
struct conn_info {
    uint32_t mode = 0;           // connection mode
    uint32_t last = 0;           // Conn.Last: the type that last reached the key agreement
    uint32_t tried = 0;          // types already tried for the current server
    uint32_t type = 0;           // current type
    std::string server_name;
    uint32_t server_addr = 0;
    uint16_t server_port = 0;
    std::string proxy_name;
    uint32_t proxy_addr = 0;
    uint16_t proxy_port = 0;

    bool operator==(const conn_info&) const = default;
};

struct shared_state {
    uint32_t state = 2;          // session state, one byte on the wire; 2 offline, 17 online
    bool step_done = true;       // the step of `state` is done (false while in progress)
    bool reconnect = false;      // Reconnect
    uint32_t client_id = 0;      // sent twice in the record
    conn_info conn;
    uint32_t error = 0;
    uint32_t error_detail = 0;
    bool retryable = false;
    uint32_t last_server_msg = 0; // type of the last server message received
    uint32_t server_code = 0;    // result byte of the last server reply
    bool create_acc = true;      // CreateAcc; sent twice in the record
    uint8_t session_byte = 0;
    uint32_t session_number = 0;
    bytes session_bytes;
    std::string nickname;        // Nickname
    uint32_t vip4_addr = 0;      // VIP4Addr
    uint32_t vip4_mask = 0;      // VIP4Mask
    uint32_t own_ip4 = 0;        // the client's own IPv4 address
    uint32_t fourth_ip4 = 0;
    std::array<uint8_t, 16> vip6_addr{};
    uint8_t addr_byte = 0;
    uint32_t bits = 0;           // Bits: account bits
    uint32_t bits_mask = 0;
    uint32_t bits2 = 0;          // Bits2: account policy bits; 0x80 attached, 0x100 attach pending
    std::string email;           // ZqxEmail
    bool account_flag = true;
    uint32_t account_number = 0;
    net_state_map net_states;    // NetState
    // What the updater last reported.
    uint8_t update_state = 0;    // 1 idle, 2 version information, 3 download, 4 validate, 5 launch
    uint8_t update_result = 0;   // 1 success
    std::string update_version;  // the available version
    std::string update_changes;  // the change list
    std::string update_package;  // the package reference
    uint32_t update_n1 = 0;
    uint32_t update_n2 = 0;
    bool update_auto = false;    // the last version check was an automatic one
    uint8_t status = 0;          // STATUS_ bits; STATUS_started once the engine has started
    uint8_t ipv6_level = 0;      // 0 probe failed, 1 unsupported, 2 not installed, 3 installed
    uint8_t ipv6_cfg = 0;        // IPv6Cfg
    uint32_t status_client = 0;
    uint32_t update_requester = 0; // the client that asked for the last version check
    uint32_t last_error = 0;     // sent as its low byte
    uint32_t error_source = 0;   // sent as its low byte
    uint32_t source_detail = 0;

    bool operator==(const shared_state&) const = default;
};

void shared_state_write(bytes& out, const shared_state& r);
// The later copy of a doubled member wins; a network listed twice in
// NetState is malformed (parser::err).
void shared_state_read(parser& p, shared_state& r);
