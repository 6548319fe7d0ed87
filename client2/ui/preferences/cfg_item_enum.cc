/*
 * Keeps a choice in the masked bits of a word; the copy starts from those bits, so a new item
 * counts as unmodified until it is edited.
 */
#include "client2/ui/preferences/cfg_item_enum.h"

cfg_item_enum::cfg_item_enum(std::string label, uint32_t* field, std::unique_ptr<cnd_expr> condition,
                             uint32_t mask)
    : cfg_item_value(std::move(label), std::move(condition)), copy(*field & mask), field_(field), mask_(mask)
{
}

std::string cfg_item_enum::text() const
{
    if (!display_override.empty())
        return display_override;
    for (const cfg_enum_option& o : options)
        if (o.value == copy)
            return o.text;
    return default_text;
}
