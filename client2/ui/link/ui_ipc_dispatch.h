#pragma once

// The GUI thread's handling of every message from the engine: the state
// gate (only the hello answer while the hello is out; only the sync answer
// and the initial records of domains, networks, peers and members while
// the sync is out; everything once ready), the handler by type, and the
// check that the handler read the message to its last byte. A message of
// the wrong state, of a type without a handler, or malformed (short, with
// bytes left over, or refused by its reader) is logged and closes the
// link; what its handler had applied before stays. A message of type 0 is
// dropped with an assertion and the link stays.
//
// Also here: the handshake (hello and sync answers), the engine's state and
// settings events, the set_config and cli_attach results, the function
// results for the acknowledgement listener, ev_attach_needed and
// ev_online_refused.

#include "common/msg.h"

class ui;

void ui_ipc_dispatch(ui& u, const bytes& msg);
// The same, gated by `state` in place of the link's own: the link's
// messages received before it ended are dispatched in the state they came
// in.
void ui_ipc_dispatch(ui& u, const bytes& msg, uint32_t state);
