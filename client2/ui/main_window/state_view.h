#pragma once

// What the main window makes of the engine's state record, without windows:
// the own-address label and the error box that a session that ended in an
// error asks for. The main window shows them (dialog_main_state.cc).

#include "client2/shared/session_words.h"

#include <cstdint>
#include <string>

struct shared_state;

// Bits of the state record's `Bits` that the address label reads.
constexpr uint32_t BITS_has_ipv6 = 0x20;
constexpr uint32_t BITS_ipv6_only_addr = 0x80;
// The state that reports the session stopped by an error.
constexpr uint32_t STATE_error = 1;

// The states in which the engine is offline (stopped by an error, or
// offline): the power button logs in and offers to power on. From 3 on the
// engine connects or is online, and the button disconnects.
constexpr bool state_offline(uint32_t state) { return state < 3; }

// The own-address label's text: the IPv4 address ("%u.%u.%u.%u", top byte first)
// while the client has no IPv6 address; the IPv6 address alone when it has
// no IPv4 one; both as "IPv4 / IPv6" otherwise, in the smaller font.
struct address_text {
    std::string text;
    bool small_font = false;
};
address_text address_text_of(const shared_state& st);

// The box that an error of the session asks for: a text id, and whether it
// is a Yes/No question whose Yes keeps trying to log in.
struct error_box {
    uint32_t text = 0;
    bool question = false;
    // The record says retryable after a session that had been online, which
    // the engine never reports; the box falls back to "connection lost".
    bool retryable_after_online = false;
    // A refused login: the text that says which proof the server refused and
    // what the user can do, filled with the server's code; shown below
    // `text` with the warning icon.
    uint32_t reason = 0;
};

// The status line's words after "not connected -- " for a refused login:
// what was refused, the server's code and what to do. (The refusal's
// chooser, login_refused and login_refusal_of, is the command-line
// client's too: client2/shared/session_words.h.)
std::string login_refusal_status(const shared_state& st, login_refusal how);

// Whether the state record asks this user interface (its client id
// `own_client`) for an error box: the session stopped by an error that this
// client's request caused, and the engine is not reconnecting by itself.
bool error_box_wanted(const shared_state& st, uint32_t own_client);

// The box for the record's error by kind and code; `was_online` when the
// previous record was online, `how` what a refused login offered. False
// when the error shows no box at all.
bool error_box_of(const shared_state& st, bool was_online, login_refusal how, error_box& out);

// The box's whole text: its text, and a refusal's reason with the server's
// code after an empty line.
std::string error_box_text(const error_box& box, const shared_state& st);
