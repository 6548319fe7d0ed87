#pragma once

// The Settings page's two whole-tree rules: whether the page may be left
// (another page shown, the window confirmed, the Basic link followed), and
// the storing of every item when the window is confirmed. GUI thread only.

#include <cstdint>

class cfg_item;
class cfg_item_value;
struct settings_tree;

// The page as the leave check sees it.
class settings_leave_page {
public:
    virtual ~settings_leave_page() = default;
    // The item whose row is selected, or null.
    virtual cfg_item* current() const = 0;
    // Selects the item's row and scrolls it into view; the item becomes
    // current and its editor shows its copy.
    virtual void select(cfg_item_value* item) = 0;
    // Set on the current item: the editor's text parsed into its copy. The
    // string id of the error (the page has shown it at the box), or 0.
    virtual uint32_t set() = 0;
};

// Whether the page may be left:
// 1. An enabled edit or address item that is current takes its editor's
//    text (Set); an error refuses.
// 2. For every modified item, in tree order, every item in its dependents
//    list: one whose copy its checks refuse is selected; an enabled edit or
//    address item that is then current takes its editor's text; an error
//    refuses. So a change that enables another item (the proxy check and
//    its address) cannot be left while the enabled item holds a value that
//    its checks refuse.
// The Set of step 2 acts only on the dependent itself: an item that was
// not selected has no editor of its own showing.
bool settings_can_leave(const settings_tree& tree, settings_leave_page& page);

// Stores every item of every group, in order, modified or not and enabled
// or not; then the authentication working value, which one of the items
// edits, into its settings field.
void settings_store(settings_tree& tree);
