#pragma once

// The look of the program's skinned windows as one read-only record: the
// skinned window's caption, caption buttons and menu bar, the popup menus,
// and the main window's background, texts, buttons, tree panel and tree.
// Image ids name the program's own images (":/images/<id>.png", drawn at
// build time); colours are COLORREFs (0x00BBGGRR), cx_no_color where a
// colour may be absent; fonts are descriptions over the window's font. The
// program has one skin, cx_default_skin.

#include <cstdint>

#include "client2/ui/win32/gdi.h"

// A colour that is not drawn (no text shadow).
constexpr int32_t cx_no_color = -1;

// The popup menus' look (CxMenu).
struct CxMenuLook {
    uint32_t frame_color = 0x000000;
    uint32_t background_color = 0x858585;
    uint32_t selected_background_color = 0x666666;
    uint32_t text_color = 0xFFFFFF;
    int32_t text_shadow_color = cx_no_color; // none for any item when absent
    uint32_t greyed_text_color = 0xC4C4C4;
    int32_t greyed_shadow_color = cx_no_color;
    gdi_font_desc normal_font = {0, "Segoe", 0, 0};
    gdi_font_desc default_font = {0, "Segoe", 700, 0};
    uint32_t separator_image = 492; // 1 x 4, stretched over a separator
    uint32_t mark_strip = 493;      // check mark, radio bullet, submenu arrow
    int32_t mark_left = 0;
    int32_t mark_right = 0;
    int32_t arrow_left = 0;
    int32_t arrow_right = 0;
    int32_t text_left = 0;
    int32_t text_top = 0;
    int32_t text_right = 0;
    int32_t text_bottom = 0;
};

struct CxSkin {
    // The skinned window (CxDialog).
    uint32_t icon_id = 129;
    uint32_t button_strip = 478; // minimise and close: normal, hot, pressed
    int32_t button_top = 7;
    int32_t button_right = 7;
    int32_t button_gap = 1;
    uint32_t caption_images[3] = {469, 470, 471};
    uint32_t border_color = 0x000000; // the main window's outline
    int32_t corner_width = 7;         // 0 in either: square corners
    int32_t corner_height = 7;
    uint32_t bar_images[3] = {483, 484, 485};
    uint32_t hot_item_images[3] = {486, 487, 488};
    uint32_t open_item_images[3] = {489, 490, 491};
    uint32_t menu_text_color = 0xFFFFFF;
    int32_t menu_shadow_color = cx_no_color;
    uint32_t disabled_text_color = 0xC4C4C4;
    int32_t disabled_shadow_color = cx_no_color;
    gdi_font_desc caption_font = {0, "Segoe", 0, 0};
    CxMenuLook popup_look;
};

// The program's one skin.
extern const CxSkin cx_default_skin;
