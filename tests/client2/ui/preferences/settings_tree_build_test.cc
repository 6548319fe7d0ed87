// The settings catalogue, checked by walking the built tree: each item's
// label, the field it is bound to (by address), its kind, options and
// condition, and what managed mode, the chat bit, the IPv6 support level and
// a pending IP mode leave out or change.

#include "client2/ui/preferences/settings_tree_build.h"

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_color.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_ids.h"
#include "client2/ui/preferences/cnd_expr.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <variant>

namespace {

class tree_fake_page final : public cfg_item_page_cb {
public:
    // Overwrites the string passed in by reference and returns true, so edit() on a password item
    // ends with "new secret" in its copy. The info value is kept because the authentication test
    // turns it back into text to see which prompt was asked for.
    bool on_edit_password(std::string& password, uint32_t info) override
    {
        password = "new secret";
        last_info = info;
        return true;
    }
    uint32_t last_info = 0; // the prompt's line of the last password edit
    bool on_edit_label_format(std::string&, std::string&) override { return false; }
};

// The English text of a string symbol.
std::string tx(const char* symbol)
{
    const uint32_t id = lng_symbol_id(symbol);
    // This is EXPECT rather than ASSERT because gtest's fatal checks need a function returning
    // void. An unknown symbol therefore fails the test by name and the lookup carries on with id
    // 0.
    EXPECT_NE(id, 0u) << symbol;
    return lng_text(1, id, 0);
}

// The (first) field that an item is bound to; null for labels and consts.
const void* bound(const cfg_item_value* v)
{
    if (auto b = dynamic_cast<const cfg_item_bool*>(v))
        return b->field();
    if (auto m = dynamic_cast<const cfg_item_mask*>(v))
        return m->field();
    if (auto e = dynamic_cast<const cfg_item_enum*>(v))
        return e->field();
    // An edit item's field is a variant of pointers to different types. The lambda turns whichever
    // one is held into const void*, since std::visit needs a single result type for all
    // alternatives.
    if (auto e = dynamic_cast<const cfg_item_edit*>(v))
        return std::visit([](auto* p) -> const void* { return p; }, e->field());
    // The two address kinds name their address accessor differently, so each needs its own cast
    // here, while the tests reach the port and may_be_empty through the common cfg_item_addr.
    if (auto a = dynamic_cast<const cfg_item_addr_ip4*>(v))
        return a->addr_field();
    if (auto a = dynamic_cast<const cfg_item_addr_str*>(v))
        return a->host_field();
    if (auto c = dynamic_cast<const cfg_item_color*>(v))
        return c->field();
    if (auto c = dynamic_cast<const cfg_item_custom*>(v))
        return c->first_field();
    // An item class missing from the casts above also ends here, so a new kind of bound item must
    // be added to this function or its row in the catalogue test will compare null with the
    // expected address.
    return nullptr;
}

class settings_tree_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        // Level 3 makes the IP mode a real choice, which the group 2 rows of the catalogue rely
        // on. Tests that need another level set it before building.
        state.ipv6_level = 3;
        // The four paths differ from each other, so a read-only row showing the wrong one fails
        // its text check.
        cfg.config_dir = "/var/lib/tarnell-2/engine";
        cfg.folder = "/home/u/.local/share/tarnell-2";
        cfg.chat_path = "/var/lib/tarnell-2/engine/chats";
        cfg.log_file = "/var/log/tarnell-2/engine.log";
    }

    // Building also loads each item's copy from its field, so a test must put its values into cfg
    // and state before calling this. A later change to cfg is seen only after load() on the item.
    // A pending mode of 0 means that no IP mode change is under way.
    void build(uint32_t pending_ip_mode = 0)
    {
        settings_tree_inputs in;
        in.pending_ip_mode = pending_ip_mode;
        in.program_folder = "/opt/tarnell";
        settings_tree_build(tree, cfg, state, in, page);
    }

    // Group and index are checked by vector::at, so a wrong position throws instead of reading
    // past the end. The tree keeps ownership of the item returned.
    cfg_item_value* at(size_t group, size_t index) { return tree.groups.at(group)->children.at(index).get(); }
    template <class T>
    T* at(size_t group, size_t index)
    {
        T* p = dynamic_cast<T*>(at(group, index));
        // Reports the position as "group.index", for example 2.5, when the item is of another
        // class. A fatal check is not possible in a function that returns a value.
        EXPECT_NE(p, nullptr) << group << "." << index;
        return p;
    }

    std::vector<std::string> labels(size_t group)
    {
        std::vector<std::string> out;
        for (const auto& item : tree.groups.at(group)->children)
            out.push_back(item->label);
        return out;
    }

    // What the page does on OK.
    void store_all()
    {
        for (const auto& g : tree.groups)
            for (const auto& item : g->children)
                item->store();
        // Must come after the items. The authentication item stores into tree.auth_type, and this
        // call carries that value on to the peer defaults; in the reverse order the old type would
        // be written there.
        tree.store_auth_type();
    }

    // Items point into cfg and at page, so both are declared before the tree. Members are
    // destroyed in reverse order, which makes the tree go first.
    win32_config cfg;
    win32_state state;
    tree_fake_page page;
    settings_tree tree;
};

// One expected item. The field is an untyped address so that bools, strings, masks and colours can
// share a table; it is compared with what bound() returns.
struct item_row {
    const char* label;
    uint32_t kind;
    const void* field;
};

} // namespace

TEST_F(settings_tree_test, the_full_catalogue_binds_every_item_to_its_field)
{
    build();
    chat_colors& k = cfg.colors;
    shared_peer_cfg& peer = cfg.peer_defaults;
    // The order is part of the expectation: groups and items must come in exactly this sequence.
    // Other tests address items by these positions, so inserting a row shifts their indices.
    // core_bits and sa_options each appear twice because two items share the word; the mask checks
    // further down tell those items apart.
    const std::vector<std::pair<const char*, std::vector<item_row>>> groups = {
        {"IDS_G_WIN_APPEARANCE",
         {{"IDS_I_WIN_SPLASH", CIT_check, &cfg.show_splash},
          {"IDS_I_WIN_TASKBAR", CIT_check, &cfg.taskbar},
          {"IDS_I_WIN_PEER_TASKBAR", CIT_check, &cfg.peer_taskbar},
          {"IDS_I_CHAT_TASKBAR", CIT_check, &cfg.chat_taskbar},
          {"IDS_I_ACT_CONF_EVICT", CIT_check, &cfg.confirm_evict},
          {"IDS_I_WIN_HIDE_OFFLINE", CIT_check, &cfg.hide_offlines},
          {"IDS_I_WIN_LABEL_FMT", CIT_enum, &cfg.label_defaults.label_type},
          {"IDS_I_WIN_LABEL_CUSTOM", CIT_custom, &cfg.label_defaults.label_conn},
          {"IDS_I_ACT_DBCLK_ACTION", CIT_enum, &cfg.dbl_click},
          {"IDS_I_QUICK_IM_SHOW", CIT_check, &cfg.quick_im_show},
          {"IDS_I_CUST_ACT_SHOW", CIT_check, &cfg.cust_act_show},
          {"IDS_I_CUST_ACT_TXT", CIT_edit, &cfg.cust_act_txt},
          {"IDS_I_CUST_ACT_CMD", CIT_edit, &cfg.cust_act_cmd}}},
        {"IDS_G_CONN_DETAILS",
         {{"IDS_I_CONN_SRV_ADDR", CIT_addr, &cfg.srv_addr},
          {"IDS_I_CONN_BIND_ADDR", CIT_addr, &cfg.bind_addr},
          {"IDS_I_CONN_SAVE_PASS", CIT_check, &cfg.save_pass},
          {"IDS_I_CONN_MASK_PROXY", CIT_check, &cfg.conn_mask},
          {"IDS_I_CONN_PXY_AUTO", CIT_check, &cfg.pxy_auto},
          {"IDS_I_CONN_PXY_ADDR", CIT_addr, &cfg.pxy_addr},
          {"IDS_I_CONN_PXY_USER", CIT_edit, &cfg.pxy_user},
          {"IDS_I_CONN_PXY_PASS", CIT_custom, &cfg.pxy_pass},
          {"IDS_I_CONN_PXY_SAVE_PASS", CIT_check, &cfg.pxy_save}}},
        {"IDS_G_SOCK_DETAILS",
         {{"IDS_I_IP_MODE", CIT_enum, &cfg.core_bits},
          {"IDS_I_TUN_AUTH", CIT_enum, &tree.auth_type},
          {"IDS_I_TUN_PASS", CIT_custom, &peer.auth_pass.raw()},
          {"IDS_I_TUN_ENC", CIT_enum, &peer.sa_options},
          {"IDS_I_TUN_ZIP", CIT_enum, &peer.sa_options},
          {"IDS_I_TUN_TRAFFIC", CIT_enum, &peer.block_mask},
          {"IDS_I_SOCK_UDP_ADDR", CIT_addr, &cfg.udp_addr},
          {"IDS_I_SOCK_TCP_ADDR", CIT_addr, &cfg.tcp_addr},
          {"IDS_I_MDNS_AUTORESPONSE", CIT_check, &cfg.mdns_auto},
          {"IDS_I_LLMNR_AUTORESPONSE", CIT_check, &cfg.llmnr_auto}}},
        {"IDS_G_STA",
         {{"IDS_I_STA_ENABLED", CIT_check, &cfg.presence},
          {"IDS_I_STA_SHOW_PEER", CIT_check, &cfg.status_peer},
          {"IDS_I_STA_AUTO_AWAY", CIT_check, &cfg.sta_auto_away},
          {"IDS_I_STA_AUTO_AWAY_SEC", CIT_edit, &cfg.auto_away_sec}}},
        {"IDS_G_CHAT",
         {{"IDS_I_CHAT_ENABLE", CIT_check, &cfg.core_bits},
          {"IDS_I_CHAT_NEW_MSG", CIT_enum, &cfg.chat_blink},
          {"IDS_I_CHAT_SOUND", CIT_check, &cfg.chat_sound},
          {"IDS_I_CHAT_TYPING", CIT_check, &cfg.chat_typing},
          {"IDS_I_CHAT_LOG", CIT_check, &cfg.chat_log}}},
        {"IDS_G_CHAT_COLORS",
         {{"IDS_I_CHAT_CLMSGBACK", CIT_color, &k.msg_back},
          {"IDS_I_CHAT_CLMSGFORE", CIT_color, &k.msg_fore},
          {"IDS_I_CHAT_CLLOGBACK", CIT_color, &k.log_back},
          {"IDS_I_CHAT_CLLOGSELF1", CIT_color, &k.log_self1},
          {"IDS_I_CHAT_CLLOGSELF2", CIT_color, &k.log_self2},
          {"IDS_I_CHAT_CLLOGPEER1", CIT_color, &k.log_peer1},
          {"IDS_I_CHAT_CLLOGPEER2", CIT_color, &k.log_peer2},
          {"IDS_I_CHAT_CLLOGSYSTEM1", CIT_color, &k.log_system1},
          {"IDS_I_CHAT_CLLOGSYSTEM2", CIT_color, &k.log_system2},
          {"IDS_I_CHAT_CLLOGNETWORK1", CIT_color, &k.log_network1},
          {"IDS_I_CHAT_CLLOGNETWORK2", CIT_color, &k.log_network2},
          {"IDS_I_CHAT_CLLOGHISTORY", CIT_color, &k.log_history}}},
        {"IDS_U_UPDATES", {{"IDS_U_AUTO_UPDATE", CIT_check, &cfg.update_auto}}},
        {"IDS_G_STATUS",
         {{"IDS_I_STAT_EXE_PATH", CIT_const, nullptr},
          {"IDS_I_STAT_ENG_CFG_PATH", CIT_const, nullptr},
          {"IDS_I_STAT_CFG_PATH", CIT_const, nullptr},
          {"IDS_I_STAT_CHAT_PATH", CIT_const, nullptr}}},
        {"IDS_G_DBG_DETAILS",
         {{"IDS_I_LOG_ENABLED", CIT_check, &cfg.debug_log},
          {"IDS_I_LOG_FILE", CIT_const, nullptr},
          {"IDS_I_DBG_DISABLE_UPNP", CIT_check, &cfg.disable_upnp}}},
    };

    // The sizes are fatal checks, here and for each group, because the loops index both sides with
    // the same counter.
    ASSERT_EQ(tree.groups.size(), groups.size());
    for (size_t g = 0; g < groups.size(); g++) {
        EXPECT_EQ(tree.groups[g]->label, tx(groups[g].first));
        EXPECT_EQ(tree.groups[g]->type(), uint32_t(CIT_group));
        const std::vector<item_row>& rows = groups[g].second;
        ASSERT_EQ(tree.groups[g]->children.size(), rows.size()) << groups[g].first;
        for (size_t i = 0; i < rows.size(); i++) {
            const cfg_item_value* item = at(g, i);
            EXPECT_EQ(item->label, tx(rows[i].label)) << rows[i].label;
            EXPECT_EQ(item->type(), rows[i].kind) << rows[i].label;
            EXPECT_EQ(bound(item), rows[i].field) << rows[i].label;
            // Each copy must equal its field straight after the build, otherwise an untouched page
            // would count as changed.
            EXPECT_FALSE(item->is_modified()) << rows[i].label;
            EXPECT_EQ(item->row_index, -1);
        }
    }

    // The second fields, the widths of shared words and what the page shows
    // read-only.
    EXPECT_EQ(at<cfg_item_custom>(0, 7)->second_field(), &cfg.label_defaults.label_disc);
    // bound() yields only the address half of an address item, so the port half is checked
    // separately.
    EXPECT_EQ(at<cfg_item_addr>(1, 0)->port_field(), &cfg.srv_port);
    EXPECT_EQ(at<cfg_item_addr>(1, 1)->port_field(), &cfg.bind_port);
    EXPECT_EQ(at<cfg_item_addr>(1, 5)->port_field(), &cfg.pxy_port);
    EXPECT_EQ(at<cfg_item_addr>(2, 6)->port_field(), &cfg.udp_port);
    EXPECT_EQ(at<cfg_item_addr>(2, 7)->port_field(), &cfg.tcp_port);
    // Items sharing a word must have masks that do not overlap, or storing one would change the
    // other. In core_bits the chat switch has 0x1000 and the IP mode 0xA0; in sa_options
    // encryption has 0x3 and compression 0xC.
    EXPECT_EQ(at<cfg_item_mask>(1, 3)->mask(), 0x4u);
    EXPECT_EQ(at<cfg_item_mask>(4, 0)->mask(), 0x1000u);
    EXPECT_EQ(at<cfg_item_enum>(2, 0)->mask(), 0xA0u);
    EXPECT_EQ(at<cfg_item_enum>(2, 3)->mask(), 0x3u);
    EXPECT_EQ(at<cfg_item_enum>(2, 4)->mask(), 0xCu);
    // These enums have a word to themselves, so their mask covers all 32 bits and a store replaces
    // the whole value.
    for (auto [g, i] : {std::pair{0, 6}, {0, 8}, {2, 1}, {2, 5}, {4, 1}})
        EXPECT_EQ(at<cfg_item_enum>(g, i)->mask(), 0xFFFFFFFFu) << g << "." << i;
    EXPECT_EQ(at<cfg_item_edit>(0, 11)->sub_type, uint32_t(CES_utf16));
    EXPECT_EQ(at<cfg_item_edit>(1, 6)->sub_type, uint32_t(CES_utf8));
    EXPECT_EQ(at<cfg_item_edit>(3, 3)->sub_type, uint32_t(CES_u32));
    EXPECT_EQ(at(7, 0)->text(), "/opt/tarnell");
    EXPECT_EQ(at(7, 1)->text(), cfg.config_dir);
    EXPECT_EQ(at(7, 2)->text(), cfg.folder);
    EXPECT_EQ(at(7, 3)->text(), cfg.chat_path);
    EXPECT_EQ(at(8, 1)->text(), cfg.log_file);
    // Item 5.4 is log_self2, left at its default by the fixture. It shows how a colour is printed:
    // a hash and six upper-case hex digits.
    EXPECT_EQ(at(5, 4)->text(), "#093BF0");

    // Which addresses may stay empty, which items are masked, and whose
    // editors open on the page.
    EXPECT_FALSE(at<cfg_item_addr>(1, 0)->may_be_empty);
    EXPECT_TRUE(at<cfg_item_addr>(1, 1)->may_be_empty);
    EXPECT_FALSE(at<cfg_item_addr>(1, 5)->may_be_empty);
    EXPECT_TRUE(at<cfg_item_addr>(2, 6)->may_be_empty);
    EXPECT_TRUE(at<cfg_item_addr>(2, 7)->may_be_empty);
    // The two passwords are masked and the label format is not. All three hand their editing to
    // the page, so the owner must be the very page given to the build.
    for (auto [g, i, masked] : {std::tuple{0, 7, false}, {1, 7, true}, {2, 2, true}}) {
        EXPECT_EQ(at<cfg_item_custom>(g, i)->masked, masked) << g << "." << i;
        EXPECT_EQ(at<cfg_item_custom>(g, i)->owner, &page) << g << "." << i;
    }

    // The tree's named pointers are shortcuts to items owned by the groups. They must be the same
    // objects, since a change made through one has to appear in the list.
    EXPECT_EQ(tree.splash, at(0, 0));
    EXPECT_EQ(tree.hide_offline, at(0, 5));
    EXPECT_EQ(tree.ip_mode, at(2, 0));
    EXPECT_EQ(tree.encryption, at(2, 3));
    EXPECT_EQ(tree.compression, at(2, 4));
    EXPECT_EQ(tree.chat, at(4, 0));
    EXPECT_EQ(tree.update, at(6, 0));
    EXPECT_EQ(tree.upnp, at(8, 2));
}

TEST_F(settings_tree_test, enum_options_come_in_catalogue_order)
{
    build();
    struct option {
        const char* symbol;
        uint32_t value;
    };
    struct row {
        size_t g, i;
        // The options must match in order as well as in value, and the order is not numeric: quick
        // IM has value 5 but stands before browse with 3. Masked enums list values already in
        // place within the word, so compression uses 4, 8 and 12 where encryption uses 1, 2 and 3.
        std::vector<option> options;
    } rows[] = {
        {0, 6, {{"IDS_I_WIN_FMT_VIP", 1}, {"IDS_I_WIN_FMT_NICK", 2}, {"IDS_I_WIN_FMT_CUSTOM", 3}}},
        {0,
         8,
         {{"IDS_I_ACT_NOTHING", 0},
          {"IDS_I_ACT_PING", 1},
          {"IDS_I_ACT_CHAT", 2},
          {"IDS_I_ACT_QUICK_IM", 5},
          {"IDS_I_ACT_BROWSE", 3},
          {"IDS_I_ACT_CUSTOM", 4}}},
        {2, 0, {{"IDS_IP_MODE_IP4", 0}, {"IDS_IP_MODE_IP6", 0xA0}, {"IDS_IP_MODE_MIXED", 0x20}}},
        {2, 1, {{"IDS_AUTH_RSA", 1}, {"IDS_AUTH_PSK", 2}}},
        {2, 3, {{"IDS_TUN_OPT_ON", 1}, {"IDS_TUN_OPT_OFF", 2}, {"IDS_TUN_OPT_ANY", 3}}},
        {2, 4, {{"IDS_TUN_OPT_ON", 4}, {"IDS_TUN_OPT_OFF", 8}, {"IDS_TUN_OPT_ANY", 12}}},
        {2,
         5,
         {{"IDS_TUN_BLOCK_ALL", 255}, {"IDS_TUN_BLOCK_UNSEC", 1}, {"IDS_TUN_BLOCK_UNTRUST", 7}, {"IDS_TUN_BLOCK_NONE", 0}}},
        {4, 1, {{"IDS_I_CHAT_MSG_BLINK", 1}, {"IDS_I_CHAT_MSG_SHOW", 0}}},
    };
    for (const row& r : rows) {
        const cfg_item_enum* e = at<cfg_item_enum>(r.g, r.i);
        ASSERT_EQ(e->options.size(), r.options.size()) << e->label;
        for (size_t n = 0; n < r.options.size(); n++) {
            EXPECT_EQ(e->options[n].text, tx(r.options[n].symbol)) << e->label;
            EXPECT_EQ(e->options[n].value, r.options[n].value) << e->label;
        }
        // This is what an enum shows when its value matches no option. Only the traffic filter,
        // item 2.5, says "custom", because its word can hold combinations that the list does not
        // name.
        EXPECT_EQ(e->default_text, r.g == 2 && r.i == 5 ? "custom" : "-");
        // With no IP mode change pending, nothing may replace the text of the chosen option.
        EXPECT_TRUE(e->display_override.empty());
    }
}

// Every condition of the catalogue, exercised through the edit copies: the
// dependent is enabled exactly while its controller's copy has the value,
// and the controller lists it among its dependents. All other items have no
// condition.
TEST_F(settings_tree_test, conditions_read_the_controlling_items_copies)
{
    build();
    struct row {
        // The first row reads: item 0.7, the custom label format, is enabled while item 0.6, the
        // label type, has copy 3 (custom), and disabled when that copy is 1.
        size_t g, i;           // the dependent
        size_t cg, ci;         // the item its condition reads
        uint32_t on, off;      // the controller's copy that enables it, and one that does not
    } rows[] = {
        {0, 7, 0, 6, 3, 1},  {0, 11, 0, 10, 1, 0}, {0, 12, 0, 10, 1, 0}, {1, 4, 1, 3, 1, 0},
        {1, 6, 1, 3, 1, 0},  {1, 7, 1, 3, 1, 0},   {1, 8, 1, 3, 1, 0},   {2, 2, 2, 1, 2, 1},
        {3, 1, 3, 0, 1, 0},  {3, 2, 3, 0, 1, 0},   {3, 3, 3, 0, 1, 0},   {4, 1, 4, 0, 1, 0},
        {4, 2, 4, 0, 1, 0},  {4, 3, 4, 0, 1, 0},   {4, 4, 4, 0, 1, 0},
    };
    // Check items, including those bound to a mask, hold a bool copy; the other controllers are
    // enums. The reference cast throws if a controller is neither, so a wrong row cannot pass
    // unnoticed.
    auto set_copy = [](cfg_item_value* v, uint32_t value) {
        if (auto c = dynamic_cast<cfg_item_check*>(v))
            c->copy = value != 0;
        else
            dynamic_cast<cfg_item_enum&>(*v).copy = value;
    };
    // Item 1.5, the proxy address, reads two controllers and so does not fit the table. It is
    // seeded here to keep the final sweep from expecting it to have no condition; the next test
    // covers it.
    std::set<cfg_item_value*> conditional = {at(1, 5)};
    for (const row& r : rows) {
        cfg_item_value* item = at(r.g, r.i);
        cfg_item_value* controller = at(r.cg, r.ci);
        conditional.insert(item);
        ASSERT_NE(item->condition, nullptr) << item->label;
        // Only the copy changes and cfg is left alone, so this passes only if the condition reads
        // the copy. Copies keep their last value between rows, which is harmless because each row
        // sets its controller before looking.
        set_copy(controller, r.on);
        EXPECT_TRUE(item->is_enabled()) << item->label;
        set_copy(controller, r.off);
        EXPECT_FALSE(item->is_enabled()) << item->label;
        // A condition alone is not enough: the controller must also know which items depend on it,
        // so the link is checked in both directions.
        const auto& deps = controller->dependents;
        EXPECT_NE(std::find(deps.begin(), deps.end(), item), deps.end()) << item->label;
    }
    for (const auto& g : tree.groups) {
        for (const auto& item : g->children) {
            if (!conditional.count(item.get())) {
                EXPECT_EQ(item->condition, nullptr) << item->label;
            }
        }
    }
}

TEST_F(settings_tree_test, use_proxy_and_detection_enable_the_proxy_items_from_their_copies)
{
    // Bit 0x4, the proxy switch, starts clear while the two bits below it are set. Those must
    // survive the store at the end.
    cfg.conn_mask = 0x3;
    cfg.pxy_auto = false;
    build();
    cfg_item_check* proxy = at<cfg_item_check>(1, 3);
    cfg_item_check* detect = at<cfg_item_check>(1, 4);
    // Comparing the whole vector fixes both the members and their order, and would also reveal a
    // dependent registered twice.
    EXPECT_EQ(proxy->dependents,
              (std::vector<cfg_item_value*>{at(1, 4), at(1, 5), at(1, 6), at(1, 7), at(1, 8)}));
    for (size_t i = 4; i <= 8; i++)
        EXPECT_FALSE(at(1, i)->is_enabled()) << i;

    proxy->copy = true;
    for (size_t i = 4; i <= 8; i++)
        EXPECT_TRUE(at(1, i)->is_enabled()) << i;
    // Ticking the box has enabled the items while the field keeps its old value, so the conditions
    // cannot be reading cfg.
    EXPECT_EQ(cfg.conn_mask, 0x3u);

    detect->copy = true;
    // The address needs the proxy on and detection off. User, password, its save option and the
    // detection switch itself depend on the proxy alone and stay enabled.
    EXPECT_FALSE(at(1, 5)->is_enabled());
    for (size_t i : {4, 6, 7, 8})
        EXPECT_TRUE(at(1, i)->is_enabled()) << i;
    EXPECT_EQ(detect->dependents, (std::vector<cfg_item_value*>{at(1, 5)}));
    EXPECT_FALSE(cfg.pxy_auto);

    store_all();
    // The store sets only the item's own bit: 0x3 with 0x4 added gives 0x7.
    EXPECT_EQ(cfg.conn_mask, 0x7u);
    EXPECT_TRUE(cfg.pxy_auto);
}

TEST_F(settings_tree_test, managed_mode_with_chat_keeps_four_groups)
{
    state.bits2 = 0x2;
    // In state.bits, 0x1000 is the chat bit, the same value as the chat item's mask in core_bits.
    // Here it decides whether the chat groups are present at all.
    state.bits = 0x1000;
    build();
    ASSERT_EQ(tree.groups.size(), 4u);
    std::vector<std::string> groups;
    for (const auto& g : tree.groups)
        groups.push_back(g->label);
    EXPECT_EQ(groups, (std::vector<std::string>{tx("IDS_G_WIN_APPEARANCE"), tx("IDS_G_STA"), tx("IDS_G_CHAT"),
                                                tx("IDS_G_CHAT_COLORS")}));
    EXPECT_EQ(labels(0), (std::vector<std::string>{tx("IDS_I_WIN_SPLASH"), tx("IDS_I_WIN_TASKBAR"),
                                                   tx("IDS_I_WIN_PEER_TASKBAR"), tx("IDS_I_CHAT_TASKBAR"),
                                                   tx("IDS_I_WIN_HIDE_OFFLINE"), tx("IDS_I_QUICK_IM_SHOW")}));
    // Compared with the full tree, the chat switch and the chat log option are gone. Leaving out
    // groups also moves the indices: chat is group 2 here, not 4.
    EXPECT_EQ(labels(2), (std::vector<std::string>{tx("IDS_I_CHAT_NEW_MSG"), tx("IDS_I_CHAT_SOUND"),
                                                   tx("IDS_I_CHAT_TYPING")}));
    // With no chat switch in the tree there is nothing for these items to depend on, so they must
    // be built without a condition and stay enabled.
    for (const auto& item : tree.groups[2]->children) {
        EXPECT_EQ(item->condition, nullptr) << item->label;
        EXPECT_TRUE(item->is_enabled()) << item->label;
    }
    EXPECT_EQ(tree.groups[3]->children.size(), 12u);
    EXPECT_EQ(tree.groups[1]->children.size(), 4u);

    EXPECT_NE(tree.splash, nullptr);
    EXPECT_NE(tree.hide_offline, nullptr);
    // Shortcuts to items that were left out must be null, and code using them has to allow for
    // that. The casts are needed because the pointers have different types and the braced list
    // needs one.
    for (const void* absent : {(const void*)tree.chat, (const void*)tree.upnp, (const void*)tree.update,
                               (const void*)tree.encryption, (const void*)tree.compression,
                               (const void*)tree.ip_mode})
        EXPECT_EQ(absent, nullptr);
}

TEST_F(settings_tree_test, managed_mode_without_chat_keeps_the_interface_and_presence)
{
    // Either of the two low bits, or both together, selects managed mode.
    for (uint32_t bits2 : {0x1u, 0x2u, 0x3u}) {
        settings_tree fresh;
        state.bits2 = bits2;
        // A non-zero value without 0x1000, so a build that tested for any bit instead of the chat
        // bit would fail here. The chat taskbar option then goes as well, leaving five interface
        // items instead of six.
        state.bits = 0x80000000;
        settings_tree_build(fresh, cfg, state, {}, page);
        ASSERT_EQ(fresh.groups.size(), 2u) << bits2;
        EXPECT_EQ(fresh.groups[1]->label, tx("IDS_G_STA"));
        std::vector<std::string> items;
        for (const auto& item : fresh.groups[0]->children)
            items.push_back(item->label);
        EXPECT_EQ(items, (std::vector<std::string>{tx("IDS_I_WIN_SPLASH"), tx("IDS_I_WIN_TASKBAR"),
                                                   tx("IDS_I_WIN_PEER_TASKBAR"), tx("IDS_I_WIN_HIDE_OFFLINE"),
                                                   tx("IDS_I_QUICK_IM_SHOW")}));
    }
}

TEST_F(settings_tree_test, without_ipv6_the_ip_mode_is_a_label_that_is_never_enabled)
{
    for (uint8_t level : {0, 1}) {
        settings_tree fresh;
        state.ipv6_level = level;
        settings_tree_build(fresh, cfg, state, {}, page);
        cfg_item_value* mode = fresh.groups.at(2)->children.at(0).get();
        EXPECT_EQ(mode->type(), uint32_t(CIT_label));
        EXPECT_EQ(mode->label, "IP protocol mode");
        EXPECT_EQ(mode->text(), "Not supported");
        EXPECT_FALSE(mode->is_enabled());
        // The row is a plain label, so there is no enum for the shortcut to point at.
        EXPECT_EQ(fresh.ip_mode, nullptr);
        // The label takes the place of the enum, so the group keeps its ten items and the later
        // positions do not move.
        EXPECT_EQ(fresh.groups.at(2)->children.size(), 10u);
    }
}

TEST_F(settings_tree_test, a_pending_ip_mode_disables_the_choice_and_says_so)
{
    struct row {
        uint32_t pending;
        const char* shown;
    } rows[] = {
        {0x20, "Both (in progress...)"},
        {0xA0, "IPv6 only (in progress...)"},
        {0x40, " (in progress...)"},
    };
    state.ipv6_level = 2;
    // Masked with 0xA0 this word gives 0x20. The other bits are there to prove that they do not
    // leak into the copy.
    cfg.core_bits = 0x20021024;
    for (const row& r : rows) {
        settings_tree fresh;
        settings_tree_inputs in;
        in.pending_ip_mode = r.pending;
        settings_tree_build(fresh, cfg, state, in, page);
        ASSERT_NE(fresh.ip_mode, nullptr);
        EXPECT_FALSE(fresh.ip_mode->editable);
        EXPECT_FALSE(fresh.ip_mode->is_enabled());
        EXPECT_EQ(fresh.ip_mode->text(), r.shown);
        // The pending mode changes only the text. The copy still comes from cfg, even where 0xA0
        // is pending.
        EXPECT_EQ(fresh.ip_mode->copy, 0x20u);
    }

    build();
    EXPECT_TRUE(tree.ip_mode->is_enabled());
    EXPECT_EQ(tree.ip_mode->text(), "Both");
    // 0x80 lies inside the mask but matches none of the options 0, 0x20 and 0xA0, so the default
    // text appears. The load() is needed because the field changed after the build.
    cfg.core_bits = 0x80;
    tree.ip_mode->load();
    EXPECT_EQ(tree.ip_mode->text(), "-");
}

TEST_F(settings_tree_test, encryption_and_compression_share_the_options_word)
{
    // 0x9 is 0x1, encryption on, together with 0x8, compression off.
    cfg.peer_defaults.sa_options = 0x9;
    build();
    EXPECT_EQ(tree.encryption->text(), "enabled");
    EXPECT_EQ(tree.compression->text(), "disabled");
    tree.compression->copy = 0xC;
    EXPECT_EQ(tree.compression->text(), "any");
    store_all();
    // Compression replaces its two bits with 0xC and encryption keeps 0x1, which makes 0xD
    // whichever item is stored first.
    EXPECT_EQ(cfg.peer_defaults.sa_options, 0xDu);
}

TEST_F(settings_tree_test, traffic_filtering_shows_custom_and_replaces_the_whole_word)
{
    // The options are 255, 1, 7 and 0, so 3 matches none of them even though its bits are part of
    // 7: values are compared whole, not bit by bit.
    cfg.peer_defaults.block_mask = 3;
    build();
    cfg_item_enum* filter = at<cfg_item_enum>(2, 5);
    EXPECT_EQ(filter->text(), "custom");
    filter->copy = 1;
    EXPECT_EQ(filter->text(), "block unsecured");
    store_all();
    // Bit 0x2 of the old value must be gone; a store that only added bits would leave 3.
    EXPECT_EQ(cfg.peer_defaults.block_mask, 1u);
}

TEST_F(settings_tree_test, authentication_edits_a_working_copy_written_back_after_the_items)
{
    cfg.peer_defaults.auth_type = 2;
    cfg.peer_defaults.auth_pass = "old secret";
    build();
    cfg_item_enum* auth = at<cfg_item_enum>(2, 1);
    cfg_item_custom* pass = at<cfg_item_custom>(2, 2);
    EXPECT_EQ(tree.auth_type, 2u);
    EXPECT_EQ(auth->text(), "password");
    EXPECT_TRUE(pass->is_enabled());
    // Ten dots for the ten characters of "old secret".
    EXPECT_EQ(pass->text(), "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F"
                            "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F");
    EXPECT_TRUE(pass->edit());
    EXPECT_EQ(pass->first_copy, "new secret");
    // The prompt says that the peers must use the same password.
    EXPECT_EQ(lng_text(1, page.last_info, 0), tx("IDS_SET_PASS_FOR_PEERS"));
    EXPECT_NE(tx("IDS_SET_PASS_FOR_PEERS").find("same password"), std::string::npos);

    auth->copy = 1;
    EXPECT_FALSE(pass->is_enabled());
    // Storing the item alone reaches only the working copy in the tree, so the peer defaults still
    // hold 2 until store_auth_type() has run.
    auth->store();
    EXPECT_EQ(cfg.peer_defaults.auth_type, 2u);
    store_all();
    EXPECT_EQ(cfg.peer_defaults.auth_type, 1u);
    // The new password is stored although its item is disabled by now: store_all() does not skip
    // disabled items.
    EXPECT_EQ(cfg.peer_defaults.auth_pass, "new secret");
}

TEST_F(settings_tree_test, the_idle_interval_takes_six_digits_of_at_least_five_seconds)
{
    build();
    cfg_item_number* idle = at<cfg_item_number>(3, 3);
    EXPECT_EQ(idle->max_length, 6u);
    // 300 is the default of auto_away_sec. The unit belongs to the displayed text only; the editor
    // gets the bare number.
    EXPECT_EQ(idle->text(), "300 sec");
    EXPECT_EQ(idle->edit_text(), "300");
    struct row {
        const char* text;
        uint32_t message;
    } rows[] = {
        {"4", 385}, {"-1", IDS_FMT_E_NUMBER}, {"4294967301", IDS_FMT_E_NUMBER}, {"12 ", IDS_FMT_E_NUMBER},
    };
    for (const row& r : rows) {
        EXPECT_EQ(idle->parse(r.text), r.message) << r.text;
        // A rejected text must leave the copy as it was.
        EXPECT_EQ(idle->copy, 300u) << r.text;
    }
    EXPECT_EQ(tx("IDS_FMT_E_AUTO_AWAY_SEC"), lng_text(1, 385, 0));
    // parse() returns 0 on success and a message id otherwise.
    EXPECT_EQ(idle->parse(" 12"), 0u);
    EXPECT_EQ(idle->text(), "12 sec");
    store_all();
    EXPECT_EQ(cfg.auto_away_sec, 12u);
}

// The items use these ids as compile-time constants, while the text table finds them by name. If
// the two drift apart, an item would show the wrong message without any build error.
TEST(settings_item_ids, the_items_string_ids_name_their_symbols)
{
    struct row {
        uint32_t id;
        const char* symbol;
    } rows[] = {
        {IDS_YES, "IDS_YES"},
        {IDS_NO, "IDS_NO"},
        {IDS_FMT_E_NUMBER, "IDS_FMT_E_NUMBER"},
        {IDS_FMT_E_PORT, "IDS_FMT_E_PORT"},
        {IDS_FMT_E_ADDR_IP4, "IDS_FMT_E_ADDR_IP4"},
        {IDS_FMT_E_ADDR_EMPTY, "IDS_FMT_E_ADDR_EMPTY"},
        {IDS_FMT_E_PORT_EMPTY, "IDS_FMT_E_PORT_EMPTY"},
        {IDS_FMT_E_IP_ADDR_EMPTY, "IDS_FMT_E_IP_ADDR_EMPTY"},
        {IDS_E_ADDR_PORT_EMPTY, "IDS_E_ADDR_PORT_EMPTY"},
    };
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.symbol), r.id) << r.symbol;
}
