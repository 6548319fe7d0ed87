/*
 * Builds and tears down the settings items, linking each conditional item to the items its
 * condition reads.
 */
#include "client2/ui/preferences/cfg_item.h"

#include <set>

cfg_item::cfg_item(std::string label) : label(std::move(label)) {}

cfg_item::~cfg_item() = default;

cfg_item_group::~cfg_item_group()
{
    // Explicit, because a vector leaves the destruction order of its elements unspecified.
    for (std::unique_ptr<cfg_item_value>& child : children)
        child.reset();
}

cfg_item_value::cfg_item_value(std::string label, std::unique_ptr<cnd_expr> condition, bool editable)
    : cfg_item(std::move(label)), editable(editable), condition(std::move(condition))
{
    // The parameter of the same name has been moved from and is null here.
    if (!this->condition)
        return;
    // A set, so an item read twice gets one dependents entry.
    std::set<cfg_item_value*> read;
    this->condition->collect(read);
    for (cfg_item_value* item : read)
        item->dependents.push_back(this);
}

cfg_item_value::~cfg_item_value() = default;

bool cfg_item_value::is_enabled() const
{
    return editable && (!condition || condition->eval());
}
