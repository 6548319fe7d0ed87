#pragma once

// The user interface's picture of the engine's world: networks, their
// members, peers and VPN domains, created, changed and removed only by the
// engine's events. The `ui` object holds the maps (ui.h); windows read them
// and keep a few display fields in them. Everything here belongs to the GUI
// thread.
//
// A member is owned by its network's `members` map and also listed, not
// owned, in its peer's `members` map. An object that an event removes leaves
// every map at once and is handed to the change list, whose flush frees it
// after the listeners have seen the removal (ui_model_flush_changes).

#include "client2/shared/domain_info.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_link.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_peer.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "common/stats.h"
#include "crypto/rsa.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class peer_cfg;
class win32_peer_cfg;
class win32_peer_sta;
class win32_network_sta;
class win32_peer;
class win32_network;
class win32_member;

// Node types of the main tree.
enum : uint32_t {
    NT_network = 2,
    NT_member = 3,
    NT_pending = 4,
};

// Link types and states of a peer's links.
enum : uint32_t {
    LINK_T_direct = 1,
    LINK_T_relay = 2,
    LINK_T_server = 3,
    LINK_T_mobile = 4,
};

// The session state in which removals also forget the removed object's UI
// settings and state records.
constexpr uint32_t STATE_online = 17;

// The base of every object that can be a node of the main tree. The tree
// keeps its own data here; the model creates and frees it with the node and
// never reads it.
class tree_info {
public:
    virtual uint32_t node_type() const = 0;
    virtual ~tree_info() = default;

    void* item = nullptr;        // the tree's handle of the node; none at creation
    uint32_t tree_flags = 0;
    uint32_t tree_order = 0;
};

class ui_domain;

class network : public shared_network {
public:
    virtual ~network();

    bool unread = false;
    std::map<std::string, std::unique_ptr<win32_member>, std::less<>> members;
    win32_network_sta* sta = nullptr;   // belongs to the UI state's per-network map
    bool sta_new = false;               // the state record was made with this network
    ui_domain* domain = nullptr;
};

class win32_network final : public network, public tree_info {
public:
    uint32_t node_type() const override { return NT_network; }

    std::string display_text;           // the tree's text for the network (UTF-8)
    std::u16string sort_key;            // the tree's order: name and id, case-folded
    int32_t tip_limit = 0;              // the row's x beyond which no hover tip shows
};

class member : public shared_member {
public:
    virtual ~member() = default;

    win32_peer* p = nullptr;            // the peer that this member is
    win32_network* n = nullptr;         // the network that it belongs to
};

class win32_member final : public member, public tree_info {
public:
    uint32_t node_type() const override { return NT_member; }
};

// A join request as the tree shows it; built and owned by the tree from the
// network record's join requests, never part of the model.
class pending_member final : public tree_info {
public:
    uint32_t node_type() const override { return NT_pending; }

    uint32_t word = 0;
    win32_network* network = nullptr;   // the network whose record lists the request
    std::string id;                     // the requester's client id
};

// How many buckets each statistics window spans (Tun.StatsRtt,
// Tun.StatsSpeed, Tun.StatsLost).
struct stats_windows {
    uint32_t rtt = 30;
    uint32_t speed = 10;
    uint32_t lost = 60;
};

// "No value" of a statistics result.
constexpr int64_t stats_none = INT64_MAX;

// Cache bits of a link's results.
enum : uint8_t {
    SC_rtt = 1,
    SC_speed = 2,
    SC_loss = 4,
};

// One link of a peer as the engine last described it: the set_peer record
// (its remote_id is the word that orders links of one type), the link's
// statistics and what the user interface keeps beside them.
struct peer_link : shared_link {
    link_stats stats;
    uint64_t base_wire_out = 0;         // totals at the user's last counter reset
    uint64_t base_wire_in = 0;
    int64_t rtt = 0;                    // cached results; stats_none: no value
    int64_t speed_out = 0;              // bytes per second
    int64_t speed_in = 0;
    int64_t loss_out = 0;               // percent
    int64_t loss_in = 0;
    uint8_t cache = 0;                  // SC_* bits of the results that are valid
};

// The peer's image of the engine's tunnel to it: the key block of set_peer,
// the links with the best one, and the statistics of ev_peer_stats.
class peer_stats {
public:
    peer_stats();

    // Fill the best link's cached results unless their cache bit is set; do
    // nothing without a best link. The tunnel itself does not change, so a
    // label may compute them on a const peer.
    void calc_rtt(const stats_windows& w) const;
    void calc_speed(const stats_windows& w) const;
    void calc_loss(const stats_windows& w) const;

    uint32_t key_type = 1;
    rsa_pubkey key;
    uint32_t words[3] = {};             // crypto, local and peer options
    bool tunnel_flag = false;           // chooses between peer states 2 and 3
    std::vector<std::unique_ptr<peer_link>> links; // in the order of the last set_peer
    uint8_t best_state = 0;
    uint32_t link_kind = 0;             // 0 no link, 1 direct, 2 relayed far, 3 relayed near
    peer_link* best = nullptr;

    stats_ctrl ctrl;                    // time base of the statistics; last 0: none yet
    tunnel_stats stats;
    uint32_t active_time[2] = {};       // msec_now() readings of the activity counters' last change
    uint64_t base_payload_out = 0;      // totals at the user's last counter reset
    uint64_t base_payload_in = 0;
    uint64_t base_wire_out = 0;
    uint64_t base_wire_in = 0;
};

class peer : public shared_peer {
public:
    virtual void update_state();
    virtual ~peer();

    bool unread = false;
    peer_stats tunnel;
    std::map<std::string, win32_member*, std::less<>> members; // by network id; not owned
    uint32_t state = 0;                 // 1 to 5 after the first update_state
    shared_peer_cfg* pc = nullptr;      // the ui's entry of peer_pcs, once received
    uint32_t label_word = 0;
    win32_peer_cfg* cfg = nullptr;      // belongs to the UI settings' per-peer map
    win32_peer_sta* sta = nullptr;      // belongs to the UI state's per-peer map
    ui_domain* domain = nullptr;
};

class win32_peer final : public peer {
public:
    std::string display_text;           // the tree's label for the peer (UTF-8)
    std::u16string sort_key;            // the tree's order: nickname and id, case-folded
};

// A VPN domain as ev_set_domain describes it. `roaming` is the flag that
// makes the domain's peers addressed by IPv4.
class ui_domain : public domain_info {
public:
    bool ipv4_peers() const { return roaming != 0; }
};

// Operations and kinds of a change list entry.
enum : uint8_t {
    MC_add = 1,
    MC_update = 2,
    MC_delete = 4,
    MC_member = 0x10,
    MC_peer = 0x20,
    MC_network = 0x30,
};

// One entry of the change list: one object (the pointer of its kind) and
// the operation ORed with the kind. An MC_delete entry owns its object
// until the flush frees it.
struct model_change {
    win32_member* member = nullptr;
    win32_peer* peer = nullptr;
    win32_network* network = nullptr;
    uint8_t flags = 0;

    uint8_t op() const { return flags & 0x0F; }
    uint8_t kind() const { return flags & 0xF0; }
};

using ui_peer_map = std::map<std::string, std::unique_ptr<win32_peer>, std::less<>>;
using ui_network_map = std::map<std::string, std::unique_ptr<win32_network>, std::less<>>;
using ui_domain_map = std::map<std::string, std::unique_ptr<ui_domain>, std::less<>>;

// The text under which the user interface reaches a peer: its IPv4 address
// (the alias of its connection options when set) when its domain addresses
// peers by IPv4; else its IPv6 address when bit 0x80 is set in the peer's
// flag word or in the client's own Bits of the state record; else the IPv4
// text. `is_ip4` (optional) tells which.
std::string peer_address_text(const peer& p, const shared_state& own, bool* is_ip4 = nullptr);

// The nickname ("..." when empty), " - " and the client id; empty for none.
std::string peer_title_text(const peer* p);

// The address that the peer's connection options give it as alias, or 0.
uint32_t peer_alias_addr(const peer& p);
