// The Settings page's rules without widgets: the editor row per item kind,
// the list's rows, the colour list, the leave check's walk over a real
// catalogue (the proxy check and the address it enables), and the storing
// on OK.

#include "client2/ui/preferences/settings_color_list.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/preferences/settings_leave.h"
#include "client2/ui/preferences/settings_tree_build.h"

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_ids.h"
#include "client2/ui/preferences/cfg_item_text.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace settings_ids;

namespace {

// The tests build the real catalogue over a local win32_config, look up items by the field they
// are bound to, change the edit copies and call the page's functions. settings_can_leave works
// through page_double, which reports the current item, records each selection and parses the box
// on set. settings_store then moves the copies into the configuration. No test here opens an
// editor, so this callback just refuses.
class rules_no_editors final : public cfg_item_page_cb {
public:
    bool on_edit_password(std::string&, uint32_t) override { return false; }
    bool on_edit_label_format(std::string&, std::string&) override { return false; }
};

// The first item of the tree that passes `match`, as T.
template <class T, class F>
T* find_item(const settings_tree& tree, F match)
{
    // Groups and their children are searched in list order. The result still belongs to the tree,
    // and nullptr means that no item of type T matched.
    for (const auto& g : tree.groups)
        for (const auto& it : g->children)
            if (auto* t = dynamic_cast<T*>(it.get()); t && match(t))
                return t;
    return nullptr;
}

// The page as the leave check drives it: the editor boxes hold the current
// item's text unless the test typed something else into them.
class page_double final : public settings_leave_page {
public:
    cfg_item* current() const override { return cur; }
    void select(cfg_item_value* item) override
    {
        selected.push_back(item);
        cur = item;
        // Typed text belongs to the box of the item that was current, so the newly selected item
        // starts with its own text.
        typed.reset();
    }
    // Returns 0 when the box was taken, or else the id of the message that explains the refusal.
    // Only edit and address items have a box to parse; for other kinds, and with no current item,
    // the result is 0.
    uint32_t set() override
    {
        // Counted before the kind is looked at, so calls that parse nothing count too.
        sets++;
        if (auto* e = dynamic_cast<cfg_item_edit*>(cur))
            return e->parse(typed ? typed->first : e->edit_text());
        if (auto* a = dynamic_cast<cfg_item_addr*>(cur)) {
            bool addr_failed = false;
            // Port 0 stands for an empty port box, so parse sees a missing port and not the text
            // "0".
            const std::string port = a->port_copy ? std::to_string(a->port_copy) : "";
            return a->parse(typed ? typed->first : a->edit_text(), typed ? typed->second : port, addr_failed);
        }
        return 0;
    }

    cfg_item* cur = nullptr;
    // Empty means that the boxes show the item's own text. Otherwise first is the text or host and
    // second the port, which only address items use.
    std::optional<std::pair<std::string, std::string>> typed;
    std::vector<cfg_item_value*> selected;
    int sets = 0;
};

class settings_page_rules : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        state.ipv6_level = 3;
        // Bit 0x4 is clear in 3, so the proxy item loads as false.
        cfg.conn_mask = 3; // "Use proxy" off
        cfg.presence = true;
        cfg.auto_away_sec = 300;
        settings_tree_build(tree, cfg, state, {0, "/opt/tarnell"}, editors);
        // Items are recognised by the address of their field, so the lookup doesn't depend on
        // labels or on the language.
        proxy = find_item<cfg_item_mask>(tree, [&](auto* m) { return m->field() == &cfg.conn_mask; });
        detect = find_item<cfg_item_bool>(tree, [&](auto* b) { return b->field() == &cfg.pxy_auto; });
        proxy_addr = find_item<cfg_item_addr_str>(tree, [&](auto* a) { return a->host_field() == &cfg.pxy_addr; });
        // The tests use these pointers without further checks, so a catalogue that lacks one of
        // the items has to stop here.
        ASSERT_TRUE(proxy && detect && proxy_addr);
    }

    // The items keep the addresses of fields in cfg, so cfg must outlive the tree. Members are
    // destroyed in reverse order, and the tree therefore goes first.
    win32_config cfg;
    win32_state state;
    rules_no_editors editors;
    settings_tree tree;
    cfg_item_mask* proxy = nullptr;
    cfg_item_bool* detect = nullptr;
    cfg_item_addr_str* proxy_addr = nullptr;
    page_double page;
};

TEST(settings_page_editor, set_shows_only_for_the_kinds_whose_box_it_reads_and_reset_for_every_value_kind)
{
    struct row {
        uint32_t kind;
        bool any, value, set, reset;
    };
    // Set appears only for edit and address items. The other value kinds get Reset without Set,
    // and a const has a control but neither button. ~0u matches no kind and gets an empty row,
    // just as groups and labels do.
    const row table[] = {
        {CIT_group, false, false, false, false}, {CIT_label, false, false, false, false},
        {~0u, false, false, false, false},       {CIT_const, true, false, false, false},
        {CIT_check, true, true, false, true},    {CIT_edit, true, true, true, true},
        {CIT_enum, true, true, false, true},     {CIT_addr, true, true, true, true},
        {CIT_color, true, true, false, true},    {CIT_custom, true, true, false, true},
    };
    const std::vector<uint32_t>& all = settings_editor_controls();
    std::vector<uint32_t> seen;
    for (const row& r : table) {
        const settings_editor_row e = settings_editor_of(r.kind);
        EXPECT_EQ(!e.controls.empty(), r.any) << r.kind;
        EXPECT_EQ(e.value, r.value) << r.kind;
        EXPECT_EQ(e.set, r.set) << r.kind;
        EXPECT_EQ(e.reset, r.reset) << r.kind;
        for (uint32_t id : e.controls) {
            EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
            seen.push_back(id);
        }
    }
    // Each editor control belongs to exactly one kind.
    std::sort(seen.begin(), seen.end());
    // adjacent_find compares neighbours only, so the ids must be sorted first.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // The ids are distinct and each one occurs in the full list, so equal sizes mean that no
    // control is left without a kind.
    EXPECT_EQ(seen.size(), all.size());
}

TEST_F(settings_page_rules, rows_list_groups_then_their_items_indented_by_three_or_six_blanks)
{
    const std::vector<settings_row> rows = settings_rows_of(tree);
    size_t items = 0;
    for (const auto& g : tree.groups)
        items += 1 + g->children.size();
    // One row per group plus one per child. The assertion also protects the access to rows[0]
    // below.
    ASSERT_EQ(rows.size(), items);
    EXPECT_TRUE(rows[0].group);
    EXPECT_EQ(rows[0].item, tree.groups[0].get());
    EXPECT_EQ(rows[0].label, tree.groups[0]->label);

    // The item must have a row, because the search result is dereferenced directly. The row is
    // returned as a copy.
    const auto row_of = [&](const cfg_item* item) {
        return *std::find_if(rows.begin(), rows.end(), [&](const settings_row& r) { return r.item == item; });
    };
    EXPECT_EQ(row_of(proxy).label, "   " + proxy->label);           // no condition
    EXPECT_EQ(row_of(proxy_addr).label, "      " + proxy_addr->label); // enabled by the proxy check
    EXPECT_FALSE(row_of(proxy).group);
    EXPECT_TRUE(row_of(proxy).has_value);
}

// A value item that claims to be a group: the list keeps its row without a
// value and logs the inconsistency.
class impostor final : public cfg_item_value {
public:
    impostor() : cfg_item_value("odd", nullptr) {}
    uint32_t type() const override { return CIT_group; }
    std::string text() const override { return "value"; }
    bool is_modified() const override { return false; }
    void load() override {}
    void store() override {}
};

TEST(settings_page_rows, a_child_that_claims_to_be_a_group_is_logged_and_listed_without_value)
{
    settings_tree t;
    auto g = std::make_unique<cfg_item_group>("Group");
    g->add(std::make_unique<impostor>());
    g->add(std::make_unique<cfg_item_const>("Folder", "/opt"));
    t.groups.push_back(std::move(g));
    log_capture log;
    const std::vector<settings_row> rows = settings_rows_of(t);
    // Row 0 is the group, row 1 the impostor and row 2 the const. The inconsistent child neither
    // loses its row nor affects the one after it.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[1].has_value);
    EXPECT_TRUE(rows[2].has_value);
    EXPECT_TRUE(log.contains("(*it)->type() != CIT_group")) << log.text();
    EXPECT_TRUE(log.contains("DialogConfigSettings")) << log.text();
}

TEST(settings_page_colors, a_fixed_colour_selects_its_entry_and_any_other_takes_the_seventeenth)
{
    struct row {
        uint32_t colour;
        int select;
        bool extra;
    };
    // Indexes count from 0, so 16 is the seventeenth entry. 0x010101 is close to black but still
    // gets the extra entry, since only an exact match counts. 0x00FFFFFF + 1 is 0x01000000: its
    // low 24 bits are zero, yet it must not be taken for black.
    const row table[] = {
        {0x000000, 0, false},  {0xFFFFFF, 1, false}, {0x000080, 2, false}, {0xFFFF00, 15, false},
        {0x0000FF, 10, false}, {0x123456, 16, true}, {0x010101, 16, true}, {0x00FFFFFF + 1, 16, true},
    };
    for (const row& r : table) {
        const settings_color_choice c = settings_color_choice_of(r.colour);
        EXPECT_EQ(c.select, r.select) << std::hex << r.colour;
        EXPECT_EQ(c.extra, r.extra) << std::hex << r.colour;
    }
}

TEST_F(settings_page_rules, use_proxy_ticked_with_an_empty_address_selects_the_address_and_refuses)
{
    // With detection off, ticking the proxy enables the address item, so its empty box has to be
    // accepted before the page can be left.
    detect->copy = false;
    proxy->copy = true; // the user ticked "Use proxy"; the address is empty
    page.cur = proxy;
    EXPECT_FALSE(settings_can_leave(tree, page));
    ASSERT_EQ(page.selected.size(), 1u);
    EXPECT_EQ(page.selected[0], proxy_addr);
    EXPECT_EQ(page.cur, proxy_addr);
    // The Set ran on the address item and refused its empty box.
    EXPECT_EQ(page.set(), IDS_FMT_E_ADDR_EMPTY);
    // The leave check works on the copies, so the ticked proxy has not reached the configuration.
    EXPECT_EQ(cfg.conn_mask & 4, 0u) << "nothing stored";
}

TEST_F(settings_page_rules, leave_check_cases)
{
    struct row {
        const char* name;
        bool tick_proxy;
        bool detect;
        std::string host;
        uint16_t port;
        bool leave;
        size_t selected;
    };
    // The last two rows both select the address item. Without a port it is enabled, so Set runs
    // and refuses; with detection on it is disabled, so the selection alone does not hold the page
    // back.
    const row table[] = {
        {"nothing changed", false, false, "", 0, true, 0},
        {"proxy with an address", true, false, "127.0.0.1", 8888, true, 0},
        // The port is missing: the address item is selected, its Set refuses.
        {"proxy without a port", true, false, "127.0.0.1", 0, false, 1},
        // Detection on: the address is not enabled; it is selected (its
        // checks refuse) but not Set, so the page can be left.
        {"proxy with detection", true, true, "", 0, true, 1},
    };
    for (const row& r : table) {
        // The page is new for each row but the tree is shared, so each row has to set all four
        // values again.
        page_double p;
        detect->copy = r.detect;
        // Detection and the address are stored, so their fields match their copies. The proxy tick
        // is not, which leaves it as the only pending change; in the first row it equals the field
        // and nothing is pending.
        detect->store();
        proxy->copy = r.tick_proxy;
        proxy_addr->host_copy = r.host;
        proxy_addr->port_copy = r.port;
        proxy_addr->store();
        EXPECT_EQ(settings_can_leave(tree, p), r.leave) << r.name;
        EXPECT_EQ(p.selected.size(), r.selected) << r.name;
    }
}

TEST_F(settings_page_rules, the_current_edit_item_takes_its_box_first_and_a_bad_number_refuses)
{
    // field() is a variant over pointer types. get_if gives null for an item bound to another
    // type, so the address is compared only when the field is a uint32_t.
    auto* number = find_item<cfg_item_number>(tree, [&](auto* n) {
        return std::get_if<uint32_t*>(&n->field()) && *std::get_if<uint32_t*>(&n->field()) == &cfg.auto_away_sec;
    });
    ASSERT_TRUE(number && number->is_enabled());
    const uint32_t before = number->copy;
    page.cur = number;
    page.typed = std::make_pair(std::string("12x"), std::string());
    EXPECT_FALSE(settings_can_leave(tree, page));
    // One Set is enough to refuse: the bad text stops the check before it selects another item,
    // and the copy keeps its old number.
    EXPECT_EQ(page.sets, 1);
    EXPECT_TRUE(page.selected.empty());
    EXPECT_EQ(number->copy, before);

    // The item is still current, as nothing was selected in between, so the new text goes into the
    // same box. This time Set succeeds and updates the copy.
    page.typed = std::make_pair(std::to_string(before + 1), std::string());
    EXPECT_TRUE(settings_can_leave(tree, page));
    EXPECT_EQ(number->copy, before + 1);
}

TEST_F(settings_page_rules, store_writes_every_item_enabled_or_not_and_then_the_authentication_type)
{
    // This item is bound to a field of the tree and not of the configuration. Storing it only
    // fills tree.auth_type, and settings_store must then carry the value over to peer_defaults, so
    // the items have to be stored first.
    auto* auth = find_item<cfg_item_enum>(tree, [&](auto* e) { return e->field() == &tree.auth_type; });
    ASSERT_TRUE(auth);
    auth->copy = 2;
    // The user name is disabled while the proxy is off; its copy is stored
    // all the same.
    auto* user = find_item<cfg_item_string>(tree, [&](auto* s) {
        return std::get_if<std::string*>(&s->field()) && *std::get_if<std::string*>(&s->field()) == &cfg.pxy_user;
    });
    ASSERT_TRUE(user);
    // Were the item enabled, the test would not show that disabled items are stored too.
    ASSERT_FALSE(user->is_enabled());
    user->copy = "alice";

    settings_store(tree);
    EXPECT_EQ(cfg.peer_defaults.auth_type, 2u);
    EXPECT_EQ(cfg.pxy_user, "alice");
    EXPECT_FALSE(auth->is_modified());
}

} // namespace
