/*
 * Shows a yes/no copy as text and ties it to a bool or to masked bits; the subclass constructors
 * read the field for the copy's first value.
 */
#include "client2/ui/preferences/cfg_item_check.h"

#include "client2/ui/preferences/cfg_item_ids.h"
#include "client2/ui/text/text_cache.h"

cfg_item_check::cfg_item_check(std::string label, std::unique_ptr<cnd_expr> condition, bool copy)
    : cfg_item_value(std::move(label), std::move(condition)), copy(copy)
{
}

std::string cfg_item_check::text() const
{
    return cached_text(copy ? IDS_YES : IDS_NO);
}

cfg_item_bool::cfg_item_bool(std::string label, bool* field, std::unique_ptr<cnd_expr> condition)
    : cfg_item_check(std::move(label), std::move(condition), *field), field_(field)
{
}

cfg_item_mask::cfg_item_mask(std::string label, uint32_t* field, uint32_t mask)
    : cfg_item_check(std::move(label), nullptr, (*field & mask) != 0), field_(field), mask_(mask)
{
}

// With word 0x0F and mask 0x06, no stores 0x09 and yes leaves 0x0F.
void cfg_item_mask::store()
{
    *field_ = copy ? *field_ | mask_ : *field_ & ~mask_;
}
