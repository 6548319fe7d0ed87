#pragma once

// The test control server's table of the server messages it knows: the
// message's name for its log and the length of the fields after the type
// byte when that length is fixed, so the server can tell a well-formed
// message of the engine from a malformed one. A message that the table does
// not list is taken as it is. Each later part of the session adds its
// messages here.

#include <cstdint>

struct ts_message_info {
    uint8_t type;
    const char* name;
    int32_t fields; // bytes after the type byte; -1 when not fixed
};

// Null for a type the table does not list.
const ts_message_info* ts_message(uint8_t type);
// The name, or "msg_<type>" for an unlisted type.
const char* ts_message_name(uint8_t type);
