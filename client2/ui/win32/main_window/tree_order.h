#pragma once

// The order of the main window's tree: the sort keys kept in the model's
// networks and peers, the comparators of top-level items (networks) and of
// a network's children (join requests, then members), and the places where
// a new network or member item goes. The keys are computed once per change
// and kept case-folded, so that sorts and insert searches convert nothing
// and compare code units. GUI thread only.

#include "client2/ui/win32/controls/cx_tree_model.h"

#include <QString>

#include <string>

class CxTreeCtrl;
class tree_info;
class win32_member;
class win32_network;
class win32_peer;

// A network's item text: its name, or its id when the name is empty; text
// that is not valid UTF-8 shows replacement characters.
QString network_item_text(const win32_network& n);

// "<name or id> <id>" and "<nickname> <client id>", case-folded.
std::u16string network_sort_text(const win32_network& n);
std::u16string peer_sort_text(const win32_peer& p);

// Networks that are not gateway networks first, then by their kept keys;
// the same node gives 0. The arguments are the items' data.
int tree_compare_roots(tree_info* a, tree_info* b);
// Join requests first, among themselves by the requesters' ids byte by
// byte; then members by their peers' kept keys.
int tree_compare_children(tree_info* a, tree_info* b);

// Where a new network item goes: after `out` (tree_item_first when it
// goes first). True when an equal network was met.
bool tree_find_network_pos(const CxTreeCtrl& tree, win32_network* n, tree_item& out);
// Where a new member item goes under its network's item: after `out`
// (tree_item_last when it goes behind every child, or the network item has
// none). True when an equal member was met.
bool tree_find_insert_pos(const CxTreeCtrl& tree, win32_member* m, tree_item& out);
