#pragma once

// The Preferences window's settings entry has two forms: the Basic page
// (a few check boxes and two choices) and the Settings page (the whole
// catalogue, settings_tree_build.h). Both edit the same seven settings:
// show splash, hide offline members, enable chat, automatic update, disable
// UPnP (the Basic page keeps it without a control, so that it travels with
// a switch), and the encryption and compression bits of the default peer
// options. Switching between the forms carries the edited values across;
// only the first two in managed mode, where the Basic page shows nothing
// else and the catalogue leaves the others out.
//
// The Basic page's values, how it loads and stores them, and the copies of
// a switch are here, apart from the widgets. GUI thread only.

#include <cstdint>
#include <vector>

struct settings_tree;
class cfg_item_value;
class win32_config;

// Bit 0x1000 of Core.Bits: chat enabled.
constexpr uint32_t CORE_chat = 0x1000;
// The encryption and compression bits of Peer.SaOptions.
constexpr uint32_t SA_encryption = 0x3;
constexpr uint32_t SA_compression = 0xC;

// The Basic page's members: the check boxes, and each choice as the item
// data of its selected entry (0: no entry selected).
struct basic_values {
    int show_splash = 0;
    int hide_offlines = 0;
    int enable_chat = 0;
    int auto_update = 0;
    int disable_upnp = 0;
    uint32_t encryption = 0;
    uint32_t compression = 0;
};

// The entries of both choices, in order: the text's string id and the item
// data in the encryption and in the compression box.
struct basic_choice {
    uint32_t text_id;
    uint32_t encryption;
    uint32_t compression;
};
extern const basic_choice basic_choices[3];

// The first entry whose item data is `data` in the encryption (or the
// compression) box; -1 when none is.
int basic_choice_index(bool compression, uint32_t data);

// What the Basic page shows at opening: the two display settings always;
// the others only when the settings are not managed (else they stay 0). A
// choice whose bits match no entry has no selection.
basic_values basic_load(const win32_config& cfg, bool managed);

// The Basic page's store: the display settings; when not managed also
// UPnP, chat (bit 0x1000 alone), automatic update, and each choice that has
// a selection (its bits alone). A choice without a selection leaves its
// bits as they were.
void basic_store(const basic_values& b, win32_config& cfg, bool managed);

// Basic to Settings: the mirror items' edit copies take the Basic page's
// values; each enum item takes the two choices' data ORed and masked with
// its own mask. Items the tree left out are skipped. Answers the items whose
// copy changed, for their rows to be redrawn.
std::vector<cfg_item_value*> mirror_to_settings(const basic_values& b, settings_tree& t, bool managed);

// Settings to Basic: the members take the mirror items' copies; a choice
// takes the copy's bits only when an entry has them as its data (else its
// selection stays).
void mirror_to_basic(const settings_tree& t, basic_values& b, bool managed);
