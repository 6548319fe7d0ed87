#pragma once

// The Settings page's colour list: sixteen fixed colours and at most one
// seventeenth entry for a colour outside them. Colours are COLORREF words
// (0x00BBGGRR). Plain data and functions, any thread.

#include <array>
#include <cstdint>

// The fixed entries, in list order; entry n's text is the language key
// (IDD_CONFIG_SETTINGS, IDC_COLORS, n + 1), the seventeenth's (…, 0).
extern const std::array<uint32_t, 16> settings_fixed_colors;

// The fixed entry holding the colour, or -1.
int settings_fixed_color_index(uint32_t colorref);

// What the list must look like to show a colour: the selected entry, and
// whether the seventeenth entry exists (then it carries `colorref`).
struct settings_color_choice {
    int select = -1;
    bool extra = false;
};

// A fixed colour selects its entry and drops the seventeenth; any other
// colour selects the seventeenth, which carries it.
settings_color_choice settings_color_choice_of(uint32_t colorref);

