#pragma once

// The look of the program's skinned windows as one read-only record: the
// skinned window's caption, caption buttons and menu bar, the popup menus,
// and the main window's background, texts, buttons, tree panel and tree.
// Image ids name the program's own images (":/images/<id>.png", drawn at
// build time); colours are COLORREFs (0x00BBGGRR), cx_no_color where a
// colour may be absent; fonts are descriptions over the window's font. The
// program has one skin, cx_default_skin.

#include <cstdint>

#include "client2/ui/layout/work_area.h"
#include "client2/ui/win32/controls/cx_image_band.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_look.h"

// A colour that is not drawn (no text shadow).
constexpr int32_t cx_no_color = -1;

// The popup menus' look (CxMenu).
struct CxMenuLook {
    uint32_t frame_color = 0x000000;
    // Dark enough that greyed texts, a shade below white, still read at
    // 4.5:1 on the background and on the selection.
    uint32_t background_color = 0x4A4A4A;
    uint32_t selected_background_color = 0x333333;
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

// A text the main window draws itself: where the layout puts its
// rectangle, its font, its colour and its drawing format.
struct CxTextLook {
    uint32_t anchor = 0;
    int32_t margins[4] = {};
    gdi_font_desc font;
    uint32_t color = 0;
    uint32_t format = 0;
};

// The power button: its place, transparency, background, image strip (six
// cells) and the part of it that answers the mouse (empty: all of it).
struct CxImageButtonLook {
    uint32_t anchor = 0;
    int32_t margins[4] = {};
    int32_t transparent = 0;
    uint32_t background = 0;
    uint32_t image = 0;
    ui_rect active;
};

// Where the layout puts a control.
struct CxPlaceLook {
    uint32_t anchor = 0;
    int32_t margins[4] = {};
};

// The network tree's look.
struct CxTreeLook {
    uint32_t selected_background = 0xEBCEBF; // selected child and presence rows
    uint32_t online_text = 0x000000;
    uint32_t offline_text = 0x898989;
    uint32_t presence_text = 0x5F5F5F;
    uint32_t request_text = 0x5F5F5F;
    uint32_t spare_color = 0x7B7B7B; // part of the record; no drawing reads it
    uint32_t background = 0xFFFFFF;  // network rows, unselected child rows
    uint32_t network_strip = 585;    // ten 22 x 22 frames
    uint32_t member_strip = 586;     // thirteen 18 x 18 frames
    uint32_t spinner_strip = 587;    // twelve 12 x 12 frames
    uint32_t spare_image = 635;      // loaded with the look, drawn by no row
    int32_t network_row_height = 26;
    int32_t child_row_height = 20;
    int32_t presence_row_height = 18;
    int32_t child_indent = 20;
    int32_t presence_indent = 22; // beyond the child indent
    // Network rows: offline, offline selected, online, online selected.
    uint32_t row_bands[4][3] = {{597, 598, 599}, {600, 601, 602}, {588, 589, 590}, {591, 592, 593}};
};

// The main window below its caption and bar.
struct CxMainLook {
    uint32_t gradient_top = 0xDECBA5;
    uint32_t gradient_bottom = 0xA57510;
    uint32_t header_image = 583; // 1 x 54, stretched across the top
    CxImageButtonLook power = {5, {9, 9, 0, 0}, 1, 0x000000, 584, {}};
    CxStaticLook address = {135, {52, 10, 9, 0}, 1, 0xFFFFFF, 0x63523D, 0xFAF9F8, {12, "Segoe", 700, 0}};
    CxStaticLook status = {135, {52, 28, 9, 0}, 1, 0xFFFFFF, 0x63523D, 0xFAF9F8, {9, "Segoe", 400, 0}};
    // The tree panel's frame: top-left, top, top-right, left, right,
    // bottom-left, bottom, bottom-right.
    uint32_t frame_images[8] = {560, 564, 561, 565, 566, 562, 567, 563};
    CxBandLook arrow = {5, {18, 65, 0, 0}, {612, 614, 616}};
    CxTextLook first_text = {135, {52, 70, 20, 0}, {10, "Arial", 700, 0}, 0x6C4700, 0};
    CxTextLook second_text = {135, {52, 5, 20, 0}, {10, "Arial", 400, 0}, 0x6C4700, 0};
    CxTextLook third_text = {135, {26, 72, 26, 0}, {10, "Arial", 700, 0}, 0x6C4700, 0};
    CxTextLook fourth_text = {135, {26, 72, 26, 0}, {10, "Arial", 400, 0}, 0x6C4700, 0};
    CxButtonLook create_button = {148, {0, 20, 0, 0}, 0, 0xFFFFFF, 0xFFFFFF, {10, "Arial", 700, 0}, {605, 607, 610}};
    CxButtonLook join_button = {148, {0, 10, 0, 0}, 0, 0xFFFFFF, 0xFFFFFF, {10, "Arial", 700, 0}, {605, 607, 610}};
    CxButtonLook cancel_button = {148, {0, 20, 0, 0}, 0, 0xFFFFFF, 0xFFFFFF, {10, "Arial", 700, 0}, {605, 607, 610}};
    CxPlaceLook tree = {143, {4, 50, 4, 4}};
    uint32_t tree_background = 0xFFFFFF;
    CxTreeLook tree_look;
    // The address label's font while it shows both addresses, IPv4 and
    // IPv6, which the 12-point font of its record cannot fit.
    gdi_font_desc address_small_font = {9, "Segoe", 700, 0};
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
    CxMainLook main_look;
};

// The program's one skin.
extern const CxSkin cx_default_skin;
