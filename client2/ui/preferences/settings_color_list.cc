/*
 * Maps a colour word to a list position by a linear search of a fixed table, and turns a miss into
 * the position just past the table's end.
 */
#include "client2/ui/preferences/settings_color_list.h"

#include <cstddef>

const std::array<uint32_t, 16> settings_fixed_colors = {
    0x000000, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
};

int settings_fixed_color_index(uint32_t colorref)
{
    for (size_t i = 0; i < settings_fixed_colors.size(); i++) {
        if (settings_fixed_colors[i] == colorref)
            return int(i);
    }
    return -1;
}

settings_color_choice settings_color_choice_of(uint32_t colorref)
{
    const int fixed = settings_fixed_color_index(colorref);
    if (fixed >= 0)
        return {fixed, false};
    // Positions count from zero, so the table's size, 16, is the entry after the last fixed one,
    // 15.
    return {int(settings_fixed_colors.size()), true};
}
