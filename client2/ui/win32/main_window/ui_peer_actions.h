#pragma once

// The two peer actions of the network tree that start outside programs:
// a terminal that pings the peer, and the desktop's opener on the peer's
// file shares (smb://). Both act only on a peer reached through its tunnel
// (client2/ui/desktop/shell_args.h, peer_reachable), build argument vectors, and
// refuse an address or id that a program could take for an option. GUI
// thread only.

struct shared_state;
class peer;

// Pings the peer by "<client id>.local" with `use_id`, else by the address
// through which it is reached. True when the terminal was started.
bool ui_ping_peer(const peer* p, bool use_id, const shared_state& own);

// Opens smb://ADDR/ (smb://[ADDR]/ for IPv6) for the peer's address. True
// when the opener was started.
bool ui_browse_peer(const peer* p, const shared_state& own);
