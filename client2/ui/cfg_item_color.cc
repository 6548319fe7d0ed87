/*
 * Edits a colour through a copy, which text() formats; the caller's field changes only in store().
 */
#include "client2/ui/cfg_item_color.h"

#include <cstdio>

cfg_item_color::cfg_item_color(std::string label, uint32_t* field)
    : cfg_item_value(std::move(label), nullptr), copy(*field), field_(field)
{
}

std::string cfg_item_color::text() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", copy);
    return buf;
}
