/*
 * Collects the image ids of the default skin in one list, the single images and strips first and
 * then the ids held in arrays, and loads them one by one as alpha bitmaps.
 */
#include "client2/ui/win32/controls/cx_skin.h"

#include <gtest/gtest.h>

#include <vector>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

namespace {

// Every image the skin names is one the program has, so no part of a
// skinned window is left empty.
TEST(cx_skin, every_image_of_the_default_skin_loads)
{
    const CxSkin& s = cx_default_skin;
    const CxMainLook& m = s.main_look;
    std::vector<uint32_t> ids = {s.button_strip, s.popup_look.separator_image, s.popup_look.mark_strip,
                                 m.header_image, m.power.image, m.tree_look.network_strip,
                                 m.tree_look.member_strip, m.tree_look.spinner_strip, m.tree_look.spare_image};
    // One pass takes entry i of eight arrays, so the three passes add 24 ids to the nine already
    // listed.
    for (int i = 0; i < 3; ++i)
        for (uint32_t id : {s.caption_images[i], s.bar_images[i], s.hot_item_images[i], s.open_item_images[i],
                            m.arrow.image_ids[i], m.create_button.image_ids[i], m.join_button.image_ids[i],
                            m.cancel_button.image_ids[i]})
            ids.push_back(id);
    for (uint32_t id : m.frame_images)
        ids.push_back(id);
    for (const auto& band : m.tree_look.row_bands)
        for (uint32_t id : band)
            ids.push_back(id);
    for (uint32_t id : ids) {
        CxAlphaBitmap b;
        // An expectation rather than an assertion: an id that does not load is printed and the ids
        // after it are still tried.
        EXPECT_TRUE(b.Load(id)) << id;
    }
}

} // namespace
