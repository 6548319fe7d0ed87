/*
 * Carries the shared settings between the stored configuration, the Basic page's plain values and
 * the edit copies of the catalogue's items. The load and store functions work on the
 * configuration; the two mirror functions touch only copies, so switching forms stores nothing.
 * Each of the four handles the display settings first and returns in managed mode before reaching
 * the rest.
 */
#include "client2/ui/preferences/config_mirror.h"

#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/preferences/settings_tree_build.h"
#include "client2/ui/settings/win32_config.h"

namespace {

void put(cfg_item_check* item, int value, std::vector<cfg_item_value*>& changed)
{
    // A copy that already holds the value is not reported, so only changed rows reach the redraw
    // list.
    if (!item || item->copy == (value != 0))
        return;
    item->copy = value != 0;
    changed.push_back(item);
}

void put(cfg_item_enum* item, uint32_t value, std::vector<cfg_item_value*>& changed)
{
    if (!item || item->copy == (value & item->mask()))
        return;
    item->copy = value & item->mask();
    changed.push_back(item);
}

void take(const cfg_item_check* item, int& value)
{
    if (item)
        value = item->copy ? 1 : 0;
}

void take(const cfg_item_enum* item, bool compression, uint32_t& data)
{
    if (!item)
        return;
    // The item's copy may hold both choices' bits, so the others are masked off first: a copy of 9
    // gives 8 for compression.
    const uint32_t bits = item->copy & (compression ? SA_compression : SA_encryption);
    if (basic_choice_index(compression, bits) >= 0)
        data = bits;
}

} // namespace

// The data are bits already in place, 1 to 3 under mask 0x3 and 4 to 12 under 0xC, so they combine
// without shifting; no entry uses 0, which means no selection.
const basic_choice basic_choices[3] = {
    {IDS_TUN_OPT_ON, 1, 4},
    {IDS_TUN_OPT_OFF, 2, 8},
    {IDS_TUN_OPT_ANY, 3, 12},
};

int basic_choice_index(bool compression, uint32_t data)
{
    for (int i = 0; i < int(std::size(basic_choices)); ++i)
        if ((compression ? basic_choices[i].compression : basic_choices[i].encryption) == data)
            return i;
    return -1;
}

basic_values basic_load(const win32_config& cfg, bool managed)
{
    basic_values b;
    b.show_splash = cfg.show_splash;
    b.hide_offlines = cfg.hide_offlines;
    if (managed)
        return b;
    b.disable_upnp = cfg.disable_upnp;
    b.enable_chat = (cfg.core_bits & CORE_chat) != 0;
    const uint32_t sa = cfg.peer_defaults.sa_options;
    if (basic_choice_index(false, sa & SA_encryption) >= 0)
        b.encryption = sa & SA_encryption;
    if (basic_choice_index(true, sa & SA_compression) >= 0)
        b.compression = sa & SA_compression;
    b.auto_update = cfg.update_auto;
    return b;
}

void basic_store(const basic_values& b, win32_config& cfg, bool managed)
{
    cfg.show_splash = b.show_splash != 0;
    cfg.hide_offlines = b.hide_offlines != 0;
    if (managed)
        return;
    cfg.disable_upnp = b.disable_upnp != 0;
    cfg.core_bits = b.enable_chat ? cfg.core_bits | CORE_chat : cfg.core_bits & ~CORE_chat;
    uint32_t& sa = cfg.peer_defaults.sa_options;
    // Only this choice's bits are replaced: options 0xE with encryption 1 become 0xC, then 0xD,
    // and the compression bits survive.
    if (b.encryption)
        sa = (sa & ~SA_encryption) | b.encryption;
    if (b.compression)
        sa = (sa & ~SA_compression) | b.compression;
    cfg.update_auto = b.auto_update != 0;
}

std::vector<cfg_item_value*> mirror_to_settings(const basic_values& b, settings_tree& t, bool managed)
{
    std::vector<cfg_item_value*> changed;
    put(t.splash, b.show_splash, changed);
    put(t.hide_offline, b.hide_offlines, changed);
    if (managed)
        return changed;
    put(t.chat, b.enable_chat, changed);
    put(t.update, b.auto_update, changed);
    put(t.upnp, b.disable_upnp, changed);
    // One value serves both items: encryption 1 and compression 8 give 9, of which mask 0x3 keeps
    // 1 and 0xC keeps 8.
    const uint32_t options = b.encryption | b.compression;
    put(t.encryption, options, changed);
    put(t.compression, options, changed);
    return changed;
}

void mirror_to_basic(const settings_tree& t, basic_values& b, bool managed)
{
    take(t.splash, b.show_splash);
    take(t.hide_offline, b.hide_offlines);
    if (managed)
        return;
    take(t.chat, b.enable_chat);
    take(t.update, b.auto_update);
    take(t.upnp, b.disable_upnp);
    take(t.encryption, false, b.encryption);
    take(t.compression, true, b.compression);
}
