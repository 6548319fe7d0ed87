#pragma once

// The peer transport's objects as the engine core sees them: a peer, its
// tunnel and the tunnel's links. The peer transport creates, changes and
// destroys them; the engine core reads the fields below to build its events
// and answers, and sets the few flags it is told to. Loop thread only.

#include "client2/shared/chat_records.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_peer.h"
#include "common/refcnt.h"
#include "common/stats.h"
#include "crypto/rsa.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ipc_peer;
struct member;

enum : uint8_t {
    LINK_T_direct = 1,
    LINK_T_relay = 2,
    LINK_T_server = 3,
    LINK_T_mobile = 4,
};

// Peer flag bits.
enum : uint32_t {
    PEER_no_rebuild = 0x08, // the delayed tunnel rebuild skips the peer
};

// Peer bits of the servers' peer record.
enum : uint32_t {
    PBIT_remote_test = 16, // the peer accepts remote tests
};

// One transport path of a tunnel.
struct link : shared_link, ref_counted {
    bool stats_changed = false; // cleared when the statistics event takes the statistics
    link_stats stats;           // attached to the tunnel's statistics control
    uint32_t relay_rate[2] = {};
};

// The data part of a tunnel, as set_peer sends it.
struct shared_tunnel {
    uint32_t state = 0;          // 0 none, 1 to 3 key exchange, 4 established
    rsa_pubkey key;              // the peer's public key
    uint32_t options = 0;        // in force: bits 0-1 encryption, 2-3 compression
    uint32_t local_options = 0;  // asked for, from the per-peer settings
    uint32_t peer_options = 0;   // the peer's confirmation, or its refusal code
    uint8_t error = 0;           // the servers answered a request for the peer with a failure
};

struct tunnel : shared_tunnel {
    tunnel(uint32_t width, uint32_t count) : ctrl(width, count) {}
    std::vector<ref_ptr<struct link>> links; // in order; the statistics event sends their indexes
    stats_ctrl ctrl;                  // time base of the tunnel's and its links' sequences
    tunnel_stats stats;
};

struct peer : shared_peer, ref_counted {
    // The first slot that is set.
    tunnel* current() const { return tun[0] ? tun[0] : tun[1]; }

    bool changed = false;                 // set_peer goes out only when set, and clears it
    std::set<ipc_peer*> stats_clients;    // clients subscribed to this peer's statistics
    std::vector<member*> members;         // one per network membership
    tunnel* tun[2] = {};                  // owned by the peer transport
    bool kx_mark = false;                 // the next servicing starts a key exchange
    bool tunnel_rebuild = false;
    bool tunnel_changed = false;
    uint32_t flags = 0;                   // PEER_ bits
    uint32_t alias = 0;                   // the VPN alias of the per-peer settings, 0 when not set
    std::vector<im_record> messages;      // kept chat messages; `unread` counts them
};
