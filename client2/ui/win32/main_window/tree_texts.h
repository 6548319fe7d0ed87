#pragma once

// What the main window's tree asks of its nodes on demand: the frame of
// the image strip that a node's row shows (by the blink counter and the
// peers' activity), the hover tip's information text, and a busy VPN
// domain's note (a peer's label: chat/peer_label.h). GUI thread only.

#include <QString>

#include <cstdint>
#include <string>

class tree_info;
class ui;
class ui_config;
class ui_domain;
class win32_network;

// How long a peer counts as active after its traffic last moved.
constexpr uint32_t tree_active_ms = 750;

// The image index of a node: a frame of the network strip for a network,
// of the member strip for a member or a join request. `now` is msec_now()
// (the loop's cached clock); `own_id` the client's own id (Core.Username).
// -1 for a node of no tree type.
int tree_image_index(const tree_info* node, uint32_t blink, uint32_t now, const std::string& own_id);

// The longest information text, in UTF-16 code units.
constexpr int tree_item_text_max = 1023;

// The hover tip of a node: a join request's note, a member's connection
// state, a network's id, type, owner, members, encryption and, for a
// gateway network, its addresses. At most tree_item_text_max code units,
// cut at a code-point boundary.
QString tree_item_text(const ui& u, const ui_config& cfg, const tree_info* node);

class win32_peer;

// Whether a member's row shows the problem icon: a peer in state 5, or a
// peer with links whose problem bits hold anything but "blocked" (the
// address bits 0x01C80000 do not count while the peer has no VPN domain or
// its domain works in layer 2).
bool tree_peer_problem(const win32_peer* p);

// The text of the lowest set bit of a VPN domain's error word (texts 519
// to 522); 0 when none of the four bits is set.
uint32_t tree_domain_error_text(uint32_t error_word);

// The note behind a gateway network's name while its VPN domain is busy:
// "(initializing...)", "(deactivating...)", "(activating...)" or
// "(configuring...)" by the domain's state; empty otherwise.
QString network_domain_state_text(const win32_network* n);

// Whether the VPN domain is in a state that the busy spinner shows:
// creating, bridging, deleting, disabling, opening or setting up.
bool vpn_domain_busy(const ui_domain* d);
