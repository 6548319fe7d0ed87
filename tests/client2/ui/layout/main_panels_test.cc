// The informational panels' arithmetic: panel width, centred buttons and
// the text's switch between side margins and a centred column.

#include "client2/ui/layout/main_panels.h"

#include <gtest/gtest.h>

namespace {

TEST(main_panels, width_and_buttons)
{
    EXPECT_EQ(main_panel_width(181), 271);
    EXPECT_EQ(main_panel_button(320, 180, 30, 100), (ui_rect{70, 100, 250, 130}));
    // Wider than the client: it overflows both sides evenly.
    EXPECT_EQ(main_panel_button(100, 181, 30, 0), (ui_rect{-40, 0, 141, 30}));
}

TEST(main_panels, text_switches_between_margins_and_a_centred_column)
{
    struct row {
        const char* name;
        ui_rect text;
        uint32_t flags;
        int32_t client_width;
        bool changed;
        ui_rect want;
        uint32_t want_flags;
    } rows[] = {
        // 320 wide: 268 between the margins is wider than the panel (240).
        {"wide window centres", {26, 72, 294, 110}, 135, 320, true, {40, 72, 280, 110}, 148},
        {"centred stays", {40, 72, 280, 110}, 148, 320, false, {40, 72, 280, 110}, 148},
        // 280 wide: the column would start at 20, left of the margin.
        {"narrow window widens back", {20, 72, 260, 110}, 148, 280, true, {26, 72, 254, 110}, 135},
        {"at the margins stays", {26, 72, 254, 110}, 135, 280, false, {26, 72, 254, 110}, 135},
        {"exactly the panel width", {26, 72, 266, 110}, 135, 292, false, {26, 72, 266, 110}, 135},
    };
    for (const row& r : rows) {
        ui_rect t = r.text;
        uint32_t flags = r.flags;
        EXPECT_EQ(main_panel_fit_text(t, flags, 240, r.client_width, 26), r.changed) << r.name;
        EXPECT_EQ(t, r.want) << r.name;
        EXPECT_EQ(flags, r.want_flags) << r.name;
    }
}

} // namespace
