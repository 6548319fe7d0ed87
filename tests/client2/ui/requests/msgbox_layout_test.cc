/*
 * Checks a message box's rules as plain calculations, from the style word and the button labels to
 * the result and the position of each part. The placement tests chain two calls:
 * msgbox_template_px scales the template by the font's base units, and msgbox_layout then fits it
 * to the message's measured size and the lengths of the labels. Base units 4 x 8 keep the numbers
 * easy to follow by hand, while 7 x 15 bring in rounding. The tests share no state.
 */
#include "client2/ui/requests/msgbox_layout.h"

#include <gtest/gtest.h>

namespace {

// The word is read in groups of bits. In 0x124 the lowest digit 4 is the button type, 2 is the
// question icon and 1 makes the second button the default. 0x224 asks for a third button, which a
// box of two lacks, so the first is the default again. The top bit turns markup on, and an icon
// digit without a meaning, as in 0x50, gives the application icon.
TEST(msgbox_layout, style_word)
{
    struct row {
        uint32_t style;
        uint32_t type;
        msgbox_icon icon;
        int def;
        bool markup;
    } rows[] = {
        {0x10, 0, msgbox_icon::error, 1, false},
        {0x21, 1, msgbox_icon::question, 1, false},
        {0x34, 4, msgbox_icon::warning, 1, false},
        {0x80000040, 0, msgbox_icon::information, 1, true},
        {0x50, 0, msgbox_icon::application, 1, false},
        {0x0, 0, msgbox_icon::application, 1, false},
        {0x124, 4, msgbox_icon::question, 2, false},
        {0x224, 4, msgbox_icon::question, 1, false},
        // Bit 30 means nothing.
        {0x40000000, 0, msgbox_icon::application, 1, false},
    };
    for (const row& r : rows) {
        msgbox_style s = msgbox_decode(r.style);
        EXPECT_EQ(s.type, r.type) << std::hex << r.style;
        EXPECT_EQ(s.icon, r.icon) << std::hex << r.style;
        EXPECT_EQ(s.default_button, r.def) << std::hex << r.style;
        EXPECT_EQ(s.markup, r.markup) << std::hex << r.style;
    }
}

// A label that is not given falls back to the type's standard one, while an empty label is taken
// as given. Type 3 has no standard labels, so its buttons stay blank unless both are supplied.
TEST(msgbox_layout, labels_and_results)
{
    using opt = std::optional<std::string>;
    struct row {
        uint32_t type;
        opt l1, l2;
        std::string want1, want2;
    } rows[] = {
        {MB_OK, {}, {}, "OK", ""},
        {MB_OK, {}, opt("More"), "OK", "More"},
        {MB_OKCANCEL, {}, {}, "OK", "Cancel"},
        {MB_YESNO, {}, {}, "Yes", "No"},
        {MB_YESNO, opt("Keep"), opt(""), "Keep", ""}, // an empty label is one button
        {3, {}, {}, "", ""},
        {3, opt("A"), opt("B"), "A", "B"},
    };
    for (const row& r : rows) {
        std::string a, b;
        msgbox_labels(r.type, r.l1, r.l2, a, b);
        EXPECT_EQ(a, r.want1) << r.type;
        EXPECT_EQ(b, r.want2) << r.type;
    }
    // The buttons report IDOK and IDCANCEL, and only a Yes/No box translates them. ID_BOX_FAILED
    // passes unchanged, so a failure is not mistaken for the answer No.
    EXPECT_EQ(msgbox_result(MB_YESNO, IDOK), IDYES);
    EXPECT_EQ(msgbox_result(MB_YESNO, IDCANCEL), IDNO);
    EXPECT_EQ(msgbox_result(MB_YESNO, ID_BOX_FAILED), ID_BOX_FAILED);
    EXPECT_EQ(msgbox_result(MB_OKCANCEL, IDCANCEL), IDCANCEL);
    EXPECT_EQ(msgbox_result(MB_OK, IDOK), IDOK);
}

// With base units 4 x 8 a pixel is a dialog unit, so the template reads as
// written.
TEST(msgbox_layout, template_in_pixels)
{
    msgbox_template t = msgbox_template_px(4, 8);
    EXPECT_EQ(t.client_width, 182);
    EXPECT_EQ(t.client_height, 116);
    EXPECT_EQ(t.message, (ui_rect{40, 8, 174, 28}));
    EXPECT_EQ(t.check, (ui_rect{40, 37, 175, 47}));
    EXPECT_EQ(t.separator.top, 80);
    EXPECT_EQ(t.button1, (ui_rect{24, 56, 80, 70}));
    EXPECT_EQ(t.button2, (ui_rect{90, 56, 134, 70}));
    // Other base units round to nearest, as the system does.
    msgbox_template u = msgbox_template_px(7, 15);
    // Horizontal units are multiplied by 7/4 and vertical ones by 15/8: the right edge 174 gives
    // 304.5, rounded to 305, and the bottom 28 gives 52.5, rounded to 53.
    EXPECT_EQ(u.message, (ui_rect{70, 15, 305, 53}));
    EXPECT_EQ(u.client_width, 319);
}

TEST(msgbox_layout, short_message_is_centred_and_the_window_loses_the_bands)
{
    msgbox_placement p = msgbox_layout(msgbox_template_px(4, 8), 100, 12, 2, 6);
    // The message field is 20 high and the text 12, so half the spare 8 goes above it: the top
    // moves from 8 to 12.
    EXPECT_EQ(p.message, (ui_rect{40, 12, 174, 24}));
    EXPECT_EQ(p.client_width, 182);
    // The band is 19 high, from the check box's top at 37 to the buttons' top at 56, and the
    // buttons move up by as much.
    EXPECT_EQ(p.client_height, 80 - 19); // the separator's top less the check-box band
    // "Cancel" asks for 46 pixels: both buttons grow, 10 apart, centred.
    EXPECT_EQ(p.button1, (ui_rect{40, 37, 86, 51}));
    // The pair takes 46 + 10 + 46 = 102 of 182 pixels, so it starts at 40 and the second button at
    // 96.
    EXPECT_EQ(p.button2, (ui_rect{96, 37, 142, 51}));
    EXPECT_FALSE(p.one_button);
}

TEST(msgbox_layout, long_message_widens_and_lowers_everything)
{
    // The field is 134 x 20. A text of 400 x 60 therefore adds 266 to the width and 40 to the
    // height. A second label of length 0 means a single button.
    msgbox_placement p = msgbox_layout(msgbox_template_px(4, 8), 400, 60, 2, 0);
    EXPECT_EQ(p.message, (ui_rect{40, 8, 440, 68}));
    EXPECT_EQ(p.client_width, 182 + 266);
    EXPECT_EQ(p.client_height, 80 + 40 - 19);
    // One button, 44 wide (button 2's width), centred in the wider box.
    EXPECT_TRUE(p.one_button);
    // Centred: (448 - 44) / 2 = 202. The top is 56 + 40 - 19 = 77.
    EXPECT_EQ(p.button1, (ui_rect{202, 77, 246, 91}));
}

TEST(msgbox_layout, labels_of_fifteen_characters_make_hundred_pixel_buttons)
{
    msgbox_placement p = msgbox_layout(msgbox_template_px(7, 15), 100, 20, 15, 15);
    // A button needs 6 pixels for each character and 10 more: 15 * 6 + 10 = 100.
    EXPECT_EQ(p.button1.width(), 100);
    EXPECT_EQ(p.button2.width(), 100);
    EXPECT_EQ(p.button2.left - p.button1.right, 10);
    EXPECT_EQ(p.button1.left, (p.client_width - 210) / 2);
    // Short labels keep the template's width (button 2's for both).
    p = msgbox_layout(msgbox_template_px(7, 15), 100, 20, 2, 2);
    EXPECT_EQ(p.button1.width(), p.button2.width());
    EXPECT_GT(p.button1.width(), 6 * 2 + 10);
}

} // namespace
