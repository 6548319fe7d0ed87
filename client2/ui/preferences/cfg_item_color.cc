#include "client2/ui/preferences/cfg_item_color.h"

#include <cstdio>

cfg_item_color::cfg_item_color(std::string label, uint32_t* field)
    : cfg_item_value(std::move(label), nullptr), copy(*field), field_(field)
{
}

std::string cfg_item_color::text() const
{
    // Written as colours are written everywhere else (the colour chooser
    // among them): red first. The value keeps red in its low byte.
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", copy & 0xFF, (copy >> 8) & 0xFF, (copy >> 16) & 0xFF);
    return buf;
}
