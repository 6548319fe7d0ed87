/*
 * Builds the two read-only items; both take their text at construction and hand the base no
 * condition.
 */
#include "client2/ui/preferences/cfg_item_text.h"

cfg_item_label::cfg_item_label(std::string label, std::string text)
    : cfg_item_value(std::move(label), nullptr, false), text_(std::move(text))
{
}

cfg_item_const::cfg_item_const(std::string label, std::string value)
    : cfg_item_value(std::move(label), nullptr), value_(std::move(value))
{
}
