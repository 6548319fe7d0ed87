// The Basic page's values apart from its widgets: what it loads and stores
// (the chat bit and the two option fields alone, a choice without a
// selection leaving its bits), and the copies of a switch between the
// Basic and the Settings page over the built catalogue, in managed mode
// only the two display settings.

#include "client2/ui/preferences/config_mirror.h"

#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/preferences/settings_tree_build.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class no_editors final : public cfg_item_page_cb {
public:
    bool on_edit_password(std::string&, uint32_t) override { return false; }
    bool on_edit_label_format(std::string&, std::string&) override { return false; }
};

bool operator==(const basic_values& a, const basic_values& b)
{
    return a.show_splash == b.show_splash && a.hide_offlines == b.hide_offlines && a.enable_chat == b.enable_chat &&
           a.auto_update == b.auto_update && a.disable_upnp == b.disable_upnp && a.encryption == b.encryption &&
           a.compression == b.compression;
}

TEST(basic_values, load_and_store_touch_only_their_bits)
{
    const struct {
        uint32_t sa_before;
        uint32_t enc_loaded, comp_loaded; // 0: no selection
        uint32_t enc_chosen, comp_chosen;
        uint32_t sa_after;
    } rows[] = {
        // Compression "disabled": bits 0xC become 8, every other bit stays.
        {0xF0000001 | 4, 1, 4, 1, 8, 0xF0000001 | 8},
        // Encryption bits 0: no selection, and the store leaves them 0.
        {0x10 | 4, 0, 4, 0, 12, 0x10 | 12},
        {0x0, 0, 0, 0, 0, 0x0},
        {0x3 | 0xC, 3, 12, 2, 4, 0x2 | 0x4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sa_before);
        win32_config cfg;
        cfg.peer_defaults.sa_options = r.sa_before;
        basic_values b = basic_load(cfg, false);
        EXPECT_EQ(b.encryption, r.enc_loaded);
        EXPECT_EQ(b.compression, r.comp_loaded);
        b.encryption = r.enc_chosen;
        b.compression = r.comp_chosen;
        basic_store(b, cfg, false);
        EXPECT_EQ(cfg.peer_defaults.sa_options, r.sa_after);
    }
    EXPECT_EQ(basic_choice_index(false, 2), 1);
    EXPECT_EQ(basic_choice_index(true, 12), 2);
    EXPECT_EQ(basic_choice_index(true, 2), -1);
}

TEST(basic_values, chat_is_one_bit_and_managed_mode_stores_the_display_settings_alone)
{
    win32_config cfg;
    cfg.core_bits = 0xA0 | CORE_chat | 0x1;
    cfg.show_splash = true;
    cfg.disable_upnp = true;
    basic_values b = basic_load(cfg, false);
    EXPECT_EQ(b.enable_chat, 1);
    EXPECT_EQ(b.disable_upnp, 1);
    b.enable_chat = 0;
    basic_store(b, cfg, false);
    EXPECT_EQ(cfg.core_bits, 0xA0u | 0x1);
    b.enable_chat = 1;
    basic_store(b, cfg, false);
    EXPECT_EQ(cfg.core_bits, 0xA0u | CORE_chat | 0x1);

    // Managed: nothing but the two display settings is read or written.
    basic_values m = basic_load(cfg, true);
    EXPECT_EQ(m.enable_chat, 0);
    EXPECT_EQ(m.disable_upnp, 0);
    EXPECT_EQ(m.encryption, 0u);
    m.show_splash = 0;
    m.hide_offlines = 1;
    const uint32_t sa = cfg.peer_defaults.sa_options;
    basic_store(m, cfg, true);
    EXPECT_FALSE(cfg.show_splash);
    EXPECT_TRUE(cfg.hide_offlines);
    EXPECT_TRUE(cfg.disable_upnp);
    EXPECT_EQ(cfg.core_bits, 0xA0u | CORE_chat | 0x1);
    EXPECT_EQ(cfg.peer_defaults.sa_options, sa);
}

class mirror : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        state.ipv6_level = 3;
        cfg.core_bits |= CORE_chat;
        state.bits |= CORE_chat;
        cfg.peer_defaults.sa_options = 0x100 | 1 | 4;
    }
    void build(uint32_t bits2 = 0)
    {
        state.bits2 = bits2;
        settings_tree_build(tree, cfg, state, {}, page);
    }
    win32_config cfg;
    win32_state state;
    no_editors page;
    settings_tree tree;
};

TEST_F(mirror, basic_to_settings_and_back_carries_all_seven_without_storing)
{
    build();
    const uint32_t sa_before = cfg.peer_defaults.sa_options, bits_before = cfg.core_bits;
    basic_values b = basic_load(cfg, false);
    b.show_splash = !b.show_splash;
    b.hide_offlines = !b.hide_offlines;
    b.enable_chat = 0;
    b.auto_update = !b.auto_update;
    b.disable_upnp = !b.disable_upnp;
    b.encryption = 3;
    b.compression = 8;

    std::vector<cfg_item_value*> changed = mirror_to_settings(b, tree, false);
    EXPECT_EQ(changed.size(), 7u);
    EXPECT_EQ(tree.encryption->copy, 3u);
    EXPECT_EQ(tree.compression->copy, 8u);
    EXPECT_FALSE(tree.chat->copy);
    for (cfg_item_value* v : changed)
        EXPECT_TRUE(v->is_modified()) << v->label;
    // Nothing reaches the settings before a store.
    EXPECT_EQ(cfg.peer_defaults.sa_options, sa_before);
    EXPECT_EQ(cfg.core_bits, bits_before);

    // The same values again change no row.
    EXPECT_TRUE(mirror_to_settings(b, tree, false).empty());

    basic_values back;
    mirror_to_basic(tree, back, false);
    EXPECT_TRUE(back == b);
}

TEST_F(mirror, a_choice_follows_the_copy_only_when_an_entry_has_its_bits)
{
    build();
    basic_values b = basic_load(cfg, false);
    ASSERT_EQ(b.encryption, 1u);
    ASSERT_EQ(b.compression, 4u);
    tree.encryption->copy = 0; // no entry has it
    tree.compression->copy = 12;
    mirror_to_basic(tree, b, false);
    EXPECT_EQ(b.encryption, 1u);
    EXPECT_EQ(b.compression, 12u);

    // A box without a selection adds nothing: the other enum keeps only
    // its own bits.
    b.encryption = 0;
    mirror_to_settings(b, tree, false);
    EXPECT_EQ(tree.encryption->copy, 0u);
    EXPECT_EQ(tree.compression->copy, 12u);
}

TEST_F(mirror, managed_mode_carries_the_two_display_settings_alone)
{
    build(0x1);
    basic_values b;
    b.show_splash = 0;
    b.hide_offlines = 1;
    b.enable_chat = 0;
    b.disable_upnp = 1;
    b.encryption = 2;
    const std::vector<cfg_item_value*> changed = mirror_to_settings(b, tree, true);
    ASSERT_TRUE(tree.splash && tree.hide_offline);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_FALSE(tree.splash->copy);
    EXPECT_TRUE(tree.hide_offline->copy);
    if (tree.chat) {
        EXPECT_TRUE(tree.chat->copy);
    }

    tree.splash->copy = true;
    basic_values back = b;
    mirror_to_basic(tree, back, true);
    EXPECT_EQ(back.show_splash, 1);
    EXPECT_EQ(back.disable_upnp, 1);
    EXPECT_EQ(back.encryption, 2u);
}

} // namespace
