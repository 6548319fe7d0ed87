#pragma once

// The Settings page's editor row as data: the page's control ids, which
// editor controls each item kind shows (with the "Value:" caption, Set and
// Reset), when Reset is enabled, and each list row's first-column text.
// The window side (client2/ui/win32/preferences/page_settings.h) shows and hides the
// controls by these ids. Plain data and functions, GUI thread.

#include <cstdint>
#include <string>
#include <vector>

class cfg_item;
struct settings_tree;

// The page's template and controls. Scoped, since other dialogs give some
// of these names other meanings.
namespace settings_ids {
enum : uint32_t {
    IDD_CONFIG_SETTINGS = 236,
    IDC_PORT = 1034,
    IDC_VALUES = 1105,
    IDC_ENABLE = 1106,   // "Yes"
    IDC_DISABLE = 1107,  // "No"
    IDC_ADDR = 1108,
    IDC_SET = 1109,
    IDC_RESET = 1111,
    IDC_EDIT = 1113,
    IDC_ENUM = 1114,
    IDC_CUSTOM_VALUE = 1116,
    IDC_CUSTOM_COLOR = 1118,
    IDC_COLORS = 1119,
    IDC_SET_CUST = 1120,
    IDC_CONST_VALUE = 1121,
    IDC_OPEN = 1122,
    IDC_VALUE = 1151,    // the "Value:" caption
    IDC_SWITCH_MODE = 1212,
};
} // namespace settings_ids

// What the editor row shows for an item kind.
struct settings_editor_row {
    std::vector<uint32_t> controls;  // the kind's own editor controls
    bool value = false;              // "Value:"
    bool set = false;                // Set
    bool reset = false;              // Reset
};

// The row of the editor table for a kind (cfg_item_kind); a kind outside
// the table (or none, ~0) shows nothing.
settings_editor_row settings_editor_of(uint32_t kind);

// Every editor control of every kind, each once (the ones the page lays out
// on the row of Reset).
const std::vector<uint32_t>& settings_editor_controls();

// Reset is enabled for an item that is not a group, is modified and is
// enabled; never without an item.
bool settings_reset_enabled(const cfg_item* item);

// One row of the list: a group or an item of a group, in tree order.
struct settings_row {
    cfg_item* item = nullptr;
    bool group = false;
    // The first column: a group's label; an item's label after three
    // blanks, or six when the item has a condition.
    std::string label;
    // False for a child that claims to be a group: it gets no value text.
    bool has_value = true;
};

// The rows of the tree. An entry of the top level that is not a group logs
// "(*gt)->type() == CIT_group" (source DialogConfigSettings) and it and its
// children are left out; a child that says it is a group logs
// "(*it)->type() != CIT_group" and is listed without value text.
std::vector<settings_row> settings_rows_of(const settings_tree& tree);
