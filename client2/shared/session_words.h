#pragma once

// What a session that the engine stopped by an error says to its user: which
// proof a refused login offered, and which texts of the language file name
// the failure. The main window's status line and the command-line client
// both word a stopped session from here, each reading the texts its own way
// (the window through its language table, translated; the command-line
// client from the built-in English file), so that the two never tell a user
// two different things about one record.

#include <cstdint>
#include <functional>
#include <string>

struct shared_state;

// Whether the record reports a login that the server refused (kind 8), not
// one it only put off as busy (code 248), after which the engine retries.
bool login_refused(const shared_state& st);

// Whether the account has a login password (bit 31 of `Bits`) that the
// engine does not hold (`login_pass`, the settings record's): not kept, or
// dropped after a refusal. The engine then waits for the user's rather
// than log in, and the power button or `--cli login` asks for it. Never for
// an installation still to enrol.
bool login_password_needed(const shared_state& st, const std::string& login_pass);

// What a refused login offered, which decides what the user can do: the
// account has a login password (bit 31 of `Bits`), which the power button
// asks for after a refusal; or it has none, and the engine proved with the
// password that it keeps from the enrolment or with the computer's key,
// which a press of the power button would only offer again.
enum class login_refusal { login_password, kept_password, key };
login_refusal login_refusal_of(const shared_state& st, const std::string& login_pass);

// The language file's name of the status line's words for a refused login
// (after "not connected -- "): a format that takes the server's code as %u.
const char* login_refusal_status_name(login_refusal how);

// The language file's name of a connection result's text (the record's
// `error_source`, 0 to 19; "Unknown" above) and of an error kind's (the
// record's `error`, 1 to 10; "Unknown" outside). Kind 4, the server's error
// code, is "Error message from server".
const char* conn_result_text_name(uint32_t code);
const char* error_kind_text_name(uint32_t kind);

// A text of the language file by its name.
using session_text = std::function<std::string(const char* name)>;

// One line: "<connection result>, type: <error kind>", then the cause in
// parentheses when the record names one: for an OS error of a lookup or of
// the control connection the system's words for its code (`detail`), for
// the server's error or refusal "return code: <server_code>". A code of 0
// is no cause and is not shown.
std::string conn_failure_details(uint32_t error_kind, uint32_t conn_result, uint32_t detail, uint32_t server_code,
                                 const session_text& text);
