/*
 * Checks pending edits before the page is left, and writes the items' copies back on confirmation.
 * The check works through the page interface, where selecting an item changes what a later
 * current() or set() acts on, so the calls must keep their order.
 */
#include "client2/ui/preferences/settings_leave.h"

#include "client2/ui/preferences/settings_tree_build.h"

namespace {

// The kinds whose editor is a text box that Set reads.
bool takes_set(const cfg_item* item)
{
    return item && (item->type() == CIT_edit || item->type() == CIT_addr);
}

bool enabled(const cfg_item* item)
{
    const auto* v = dynamic_cast<const cfg_item_value*>(item);
    return v && v->is_enabled();
}

} // namespace

bool settings_can_leave(const settings_tree& tree, settings_leave_page& page)
{
    if (cfg_item* cur = page.current(); takes_set(cur) && enabled(cur) && page.set() != 0)
        return false;
    for (const auto& group : tree.groups) {
        for (const auto& item : group->children) {
            // Tested after the Set above, so a change that was still only in the editor's text
            // counts too.
            if (!item->is_modified())
                continue;
            for (cfg_item_value* d : item->dependents) {
                if (d->validate() != 0)
                    page.select(d);
                // current() is asked again here because select() may just have made this dependent
                // the current item.
                if (page.current() == d && takes_set(d) && d->is_enabled() && page.set() != 0)
                    return false;
            }
        }
    }
    return true;
}

void settings_store(settings_tree& tree)
{
    for (auto& group : tree.groups) {
        for (auto& item : group->children)
            item->store();
    }
    // Must come after the loop: any earlier, it would copy the authentication value from before
    // that item's store.
    tree.store_auth_type();
}
