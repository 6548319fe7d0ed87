/*
 * Turns item kinds and the settings tree into plain data that a window can show: the controls a
 * kind needs, whether Reset applies, and the list's rows. A row keeps a plain pointer to its group
 * or item, which the tree still owns, so rows must not be used after the tree is gone. Nothing
 * here changes an item.
 */
#include "client2/ui/preferences/settings_editor.h"

#include "client2/ui/preferences/cfg_item.h"
#include "client2/ui/preferences/settings_tree_build.h"
#include "common/log.h"

using namespace settings_ids;

namespace {

const char* const source = "DialogConfigSettings";

} // namespace

settings_editor_row settings_editor_of(uint32_t kind)
{
    // The braces fill controls, value, set and reset in that order: a constant gets its two
    // controls but no caption, Set or Reset.
    switch (kind) {
    case CIT_const:
        return {{IDC_CONST_VALUE, IDC_OPEN}, false, false, false};
    case CIT_check:
        return {{IDC_ENABLE, IDC_DISABLE}, true, false, true};
    case CIT_edit:
        return {{IDC_EDIT}, true, true, true};
    case CIT_enum:
        return {{IDC_ENUM}, true, false, true};
    case CIT_addr:
        return {{IDC_ADDR, IDC_PORT}, true, true, true};
    case CIT_color:
        return {{IDC_COLORS, IDC_CUSTOM_COLOR}, true, false, true};
    case CIT_custom:
        return {{IDC_CUSTOM_VALUE, IDC_SET_CUST}, true, false, true};
    default:
        return {}; // groups, labels, no item
    }
}

const std::vector<uint32_t>& settings_editor_controls()
{
    // Kept by hand apart from the switch above: a control id added to a case there must be added
    // here too. The list is built on the first call and shared by later ones.
    static const std::vector<uint32_t> all = {IDC_ENABLE,      IDC_DISABLE, IDC_ENUM,   IDC_ADDR,
                                              IDC_PORT,        IDC_CUSTOM_COLOR, IDC_COLORS, IDC_CONST_VALUE,
                                              IDC_OPEN,        IDC_CUSTOM_VALUE, IDC_SET_CUST, IDC_EDIT};
    return all;
}

bool settings_reset_enabled(const cfg_item* item)
{
    if (!item || item->type() == CIT_group)
        return false;
    // The cast gives null for an item that is not a cfg_item_value, and the test below then
    // disables Reset.
    const auto* v = dynamic_cast<const cfg_item_value*>(item);
    return v && v->is_modified() && v->is_enabled();
}

std::vector<settings_row> settings_rows_of(const settings_tree& tree)
{
    std::vector<settings_row> rows;
    for (auto gt = tree.groups.begin(); gt != tree.groups.end(); ++gt) {
        if ((*gt)->type() != CIT_group) {
            log_assert_failed("(*gt)->type() == CIT_group", source, __LINE__);
            continue;
        }
        rows.push_back({gt->get(), true, (*gt)->label, false});
        for (auto it = (*gt)->children.begin(); it != (*gt)->children.end(); ++it) {
            settings_row r;
            r.item = it->get();
            r.label = std::string((*it)->condition ? 6 : 3, ' ') + (*it)->label;
            if ((*it)->type() == CIT_group) {
                log_assert_failed("(*it)->type() != CIT_group", source, __LINE__);
                r.has_value = false;
            }
            rows.push_back(std::move(r));
        }
    }
    return rows;
}
