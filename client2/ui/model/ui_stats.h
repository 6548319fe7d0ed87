#pragma once

// Peer traffic statistics: the handler of ev_peer_stats, which stores the
// engine's bucketed counters in the model's peers, and the texts of byte
// counts and rates. The calculations over the buckets are peer_stats'
// (ui_model.h). GUI thread only.

#include "common/msg.h"

#include <cstdint>
#include <string>

class ui;

// Applies one ev_peer_stats message (the reader stands after the type
// byte): entries up to the end, each a peer id, a flag and, with the flag
// set, the time base, the tunnel's statistics and a text of link entries
// (an index byte and the link's statistics each). `now` is the msec_now()
// reading at which the message is handled; it marks the peers' activity.
// An entry for an unknown peer, or a link index beyond the peer's links,
// asserts and is read and dropped, so the entries after it stay aligned.
// Throws parser::err on a short message; entries applied before stay.
void ui_ipc_on_peer_stats(ui& u, parser& p, uint32_t now);

// "%lld B" below 16 KiB, then KB, MB and GB with two decimals.
std::string ui_format_bytes(int64_t n);
// ui_format_bytes followed by "ps".
std::string ui_format_speed(int64_t n);
