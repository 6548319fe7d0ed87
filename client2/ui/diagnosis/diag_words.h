#pragma once

// How the self-diagnosis words what the engine and the service manager
// report: the session states as progress texts, a failed session's error
// kind, connection result and return code, and the engine service's state.

#include <cstdint>
#include <string>

struct systemd_unit_state;

// The text id of a session state (the state record's `state`); 0 for the
// states without one (0, 1, 3, 4, 5 and above 17).
uint32_t diag_state_text_id(uint32_t state);

// The text id of the connection result (the state record's `error_source`,
// 0 to 19); "Unknown" above 19.
uint32_t diag_conn_result_text_id(uint32_t code);

// The text id of the error kind (the state record's `error`, 1 to 10);
// "Unknown" outside 1 to 10. Kind 4, the server's error code, is "Error
// message from server".
uint32_t diag_error_kind_text_id(uint32_t kind);

// One line: "<connection result>, type: <error kind>", then the cause in
// parentheses when the record names one: for an OS error of a lookup or of
// the control connection the system's words for its code (`detail`), for
// the server's error or refusal "return code: <server_code>". A code of 0
// is no cause and is not shown.
std::string diag_conn_failure_details(uint32_t error_kind, uint32_t conn_result, uint32_t detail,
                                      uint32_t server_code);

// The word for the service's state and the level it asks for: 0 for the
// empty word. Stopped, starting, stopping, and the freezer's states raise
// `level` to at least 1; running (and an unknown state) leaves it.
uint32_t diag_service_word(const systemd_unit_state& unit, uint32_t& level);
