#pragma once

// The catalogue of the Preferences window's Settings page: every setting of
// the user interface and of the engine that the user may change, as a tree
// of groups and items (cfg_item.h), each item bound to its field of the
// settings object. Which items exist depends on managed mode (bits 0 and 1
// of the state's Bits2), on whether the account allows chat (bit 0x1000 of
// the state's Bits), on the engine's IPv6 support level and on an IP-mode
// change that waits for the engine.
//
// The page builds the tree when it opens (the build reads the settings and
// the state once; later changes of them do not rebuild it), lists and edits
// it, and on OK stores every item and then the authentication type
// (settings_tree::store_auth_type). GUI thread only.

#include "client2/ui/preferences/cfg_item.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cfg_item_check;
class cfg_item_enum;
class cfg_item_page_cb;
class win32_config;
class win32_state;

// The built tree. It stays where it was built: the Authentication item
// points at `auth_type`.
struct settings_tree {
    settings_tree() = default;
    settings_tree(const settings_tree&) = delete;
    settings_tree& operator=(const settings_tree&) = delete;

    // Writes the authentication working value back into the field it was
    // copied from. The page calls it after every item has stored its copy.
    void store_auth_type();

    std::vector<std::unique_ptr<cfg_item_group>> groups;

    // The Authentication item edits this copy of the default peer options'
    // authentication type (a 32-bit field that the settings record carries
    // as one byte), taken when the tree is built.
    uint32_t auth_type = 0;
    uint32_t* auth_field = nullptr;

    // Items that the other pages keep in step with (null when the build left
    // the item out): the Basic page shows the first seven too; the page
    // re-enables the IP protocol mode when the engine has loaded IPv6.
    cfg_item_check* splash = nullptr;        // Show splash screen on startup
    cfg_item_check* hide_offline = nullptr;  // Hide offline network members
    cfg_item_check* upnp = nullptr;          // Disable UPnP
    cfg_item_check* chat = nullptr;          // Enable chat
    cfg_item_check* update = nullptr;        // Enable automatic update
    cfg_item_enum* encryption = nullptr;
    cfg_item_enum* compression = nullptr;
    cfg_item_enum* ip_mode = nullptr;        // IP protocol mode, when it is a choice
};

// What the build reads besides the settings and the state.
struct settings_tree_inputs {
    // The IP mode (0x20 both, 0xA0 IPv6 only) that a load_ipv6 request
    // waits to apply, 0 when none waits: ui::load_ipv6_bits.
    uint32_t pending_ip_mode = 0;
    // The folder of the user-interface program, shown read-only.
    std::string program_folder;
};

// Appends the groups to an empty tree, binds the items to `cfg`'s fields
// and sets the references and the authentication working value. The
// custom items' editors open through `page`, which must outlive the tree.
void settings_tree_build(settings_tree& tree, win32_config& cfg, const win32_state& state,
                         const settings_tree_inputs& inputs, cfg_item_page_cb& page);
