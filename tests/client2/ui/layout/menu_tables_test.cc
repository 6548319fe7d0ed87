/*
 * Checks the menu tables from three sides: the shape of their items, the positions and command ids
 * that other code relies on, and the answer to a lookup that finds nothing. The first two walk
 * each popup of both menu resources and go down into submenus by recursion, since a submenu
 * carries its own list of items. Positions and the set of commands without a language symbol are
 * compared as whole sets, so an addition fails a test just as a loss does.
 */
#include "client2/ui/layout/menu_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client2/ui/text/lng_symbols.h"
#include "support/log_capture.h"

namespace {

// Every item is well formed, and every command id that the language file
// names carries the number its symbol has there, so a translation reaches
// the item it means.
void check_items(std::span<const menu_item_def> items, const std::string& where)
{
    EXPECT_FALSE(items.empty()) << where;
    for (const menu_item_def& i : items) {
        switch (i.kind) {
        case menu_item_kind::command:
            EXPECT_NE(i.id, 0u) << where;
            // A failed ASSERT returns from this call only, which keeps the null text from reaching
            // std::string below; the caller goes on with its next item.
            ASSERT_NE(i.text, nullptr) << where;
            EXPECT_NE(std::string(i.text), "") << where;
            break;
        case menu_item_kind::separator:
            EXPECT_EQ(i.text, nullptr) << where;
            break;
        case menu_item_kind::submenu:
            ASSERT_NE(i.text, nullptr) << where;
            // The path grows with each level, so a failure names its place, and a submenu without
            // items fails the check at the top of the nested call.
            check_items(i.items, where + " > " + i.text);
            break;
        }
    }
}

TEST(menu_tables, popups_are_well_formed_and_where_their_users_look)
{
    for (uint32_t resource : {IDR_MENU_MAIN, IDR_MENU_POPUPS}) {
        int last = -1;
        for (const menu_popup_def& p : menu_resource(resource)) {
            // Starting from -1, this demands positions of zero or more, in rising order and
            // without duplicates; gaps are allowed.
            EXPECT_GT(p.position, last) << resource;
            last = p.position;
            ASSERT_NE(p.title, nullptr);
            EXPECT_NE(p.key, 0u);
            check_items(p.items, std::to_string(resource) + "/" + p.title);
        }
    }
    std::set<int> main_positions, popup_positions;
    for (const menu_popup_def& p : menu_resource(IDR_MENU_MAIN))
        main_positions.insert(p.position);
    for (const menu_popup_def& p : menu_resource(IDR_MENU_POPUPS))
        popup_positions.insert(p.position);
    EXPECT_EQ(main_positions, (std::set<int>{0, 1, 2, 3}));
    // The jump from 10 to 14 shows that a position is a key, not an index into the table.
    EXPECT_EQ(popup_positions, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14}));

    // The tray's "Set Status" is its popup at position 4.
    const menu_popup_def* tray = menu_popup(IDR_MENU_POPUPS, MENU_POPUP_TRAY);
    ASSERT_NE(tray, nullptr);
    // Five items at least, or items[4] below would read past the end.
    ASSERT_GT(tray->items.size(), 4u);
    EXPECT_EQ(tray->items[4].kind, menu_item_kind::submenu);
    EXPECT_EQ(tray->items[4].items[0].id, ID_STATUS_AVAILABLE);
}

// Makes the string and the number from one token: SYMBOL(ID_FOLD) gives {"ID_FOLD", ID_FOLD}, so a
// row can't pair a name with another's id.
#define SYMBOL(name) {#name, name}

TEST(menu_tables, command_ids_match_the_language_symbols)
{
    struct row {
        const char* symbol;
        uint32_t id;
    } rows[] = {
        SYMBOL(IDM_CHAT_MSG), SYMBOL(IDM_CHAT_LOG), SYMBOL(IDM_TUN_OPT), SYMBOL(IDM_TUN_BLOCK),
        SYMBOL(IDM_TUN_AUTH), SYMBOL(IDM_PEER_LABEL), SYMBOL(IDM_PEER_KEY), SYMBOL(IDM_TRUST),
        SYMBOL(IDM_NETWORK), SYMBOL(IDM_PEER), SYMBOL(IDM_REQUEST), SYMBOL(IDM_TRAY),
        SYMBOL(IDM_PRESENCE), SYMBOL(IDM_MAIN), SYMBOL(IDM_SYSTEM), SYMBOL(IDM_HELP),
        SYMBOL(IDM_VIP), SYMBOL(ID_WEBSITE), SYMBOL(ID_CHAT_COPY), SYMBOL(ID_CHAT_CLEAR),
        SYMBOL(ID_CHAT_PASTE), SYMBOL(ID_UPDATES), SYMBOL(ID_SUPPORT), SYMBOL(ID_ABOUT),
        SYMBOL(ID_NET_CREATE), SYMBOL(ID_NET_JOIN), SYMBOL(ID_STATUS_AVAILABLE), SYMBOL(ID_STATUS_BUSY),
        SYMBOL(ID_STATUS_AWAY), SYMBOL(ID_STATUS_CUSTOM), SYMBOL(ID_APPROVE), SYMBOL(ID_REJECT),
        SYMBOL(ID_SYS_PREFS), SYMBOL(ID_NET_ONLINE), SYMBOL(ID_NET_CHAT), SYMBOL(ID_NET_LEAVE),
        SYMBOL(ID_NET_DELETE), SYMBOL(ID_NET_OFFLINE), SYMBOL(ID_PEER_PING), SYMBOL(ID_PEER_BROWSE),
        SYMBOL(ID_PEER_CHAT), SYMBOL(ID_PEER_COPY_ADDR), SYMBOL(ID_PEER_EVICT), SYMBOL(ID_PEER_PROPERTIES),
        SYMBOL(ID_NET_ACCESS), SYMBOL(ID_FOLD), SYMBOL(ID_POWER), SYMBOL(ID_CHAT_LOAD),
        SYMBOL(ID_PEER_QUICK_IM), SYMBOL(ID_CHAT_PASTE_AND_SEND), SYMBOL(ID_SET_PASSWORD),
        SYMBOL(ID_NET_GW_SETTINGS), SYMBOL(ID_SYS_ATTACH), SYMBOL(ID_COMMUNITY), SYMBOL(ID_VIP_COPY_IPV4),
        SYMBOL(ID_VIP_COPY_IPV6), SYMBOL(ID_PEER_COPY_ADDR4), SYMBOL(ID_PEER_COPY_ADDR6),
        SYMBOL(ID_VIP_COPY_ADDR), SYMBOL(ID_PEER_PINGCLIENTID), SYMBOL(ID_PEER_COPY_CLIENTID),
        SYMBOL(ID_DIAGNOSTICTOOL), SYMBOL(ID_RELEASENOTES), SYMBOL(ID_APP_EXIT),
        SYMBOL(ID_TUN_OPT_DEFAULT), SYMBOL(ID_TUN_OPT_ANY), SYMBOL(ID_TUN_BLOCK_DEFAULT), SYMBOL(ID_TUN_ALLOW_ALL),
        SYMBOL(ID_TUN_AUTH_DEFAULT), SYMBOL(ID_TUN_AUTH_PSK), SYMBOL(ID_LABEL_DEFAULT), SYMBOL(ID_LABEL_CUSTOM),
    };
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.symbol), r.id) << r.symbol;

    // The commands of the tables that the language file has no name for:
    // their texts are keyed by number only.
    std::set<uint32_t> named;
    // rfind with start 0 is a prefix test. IDM_ names fail it at their third character, so a
    // number known only under such a name doesn't count as naming a command.
    for (size_t i = 0; i < lng_symbol_count; ++i)
        if (std::string(lng_symbols[i].name).rfind("ID_", 0) == 0)
            named.insert(lng_symbols[i].id);
    std::set<uint32_t> unnamed;
    // A lambda can't name itself, so it is passed to itself as `self`; the recursion also needs
    // the return type written out, as it can't be deduced yet at the inner call.
    auto walk = [&](auto&& self, std::span<const menu_item_def> items) -> void {
        for (const menu_item_def& i : items) {
            if (i.kind == menu_item_kind::submenu)
                self(self, i.items);
            else if (i.kind == menu_item_kind::command && !named.count(i.id))
                unnamed.insert(i.id);
        }
    };
    for (uint32_t resource : {IDR_MENU_MAIN, IDR_MENU_POPUPS})
        for (const menu_popup_def& p : menu_resource(resource))
            walk(walk, p.items);
    // A new command without a symbol must be added here, and one that gains a symbol or leaves the
    // tables must be taken out.
    EXPECT_EQ(unnamed, (std::set<uint32_t>{ID_PEER_CUSTOM, ID_NET_TRANSFER, ID_PEER_DIAGNOSE}));
}

TEST(menu_tables, a_popup_the_table_lacks_is_logged_and_absent)
{
    log_capture log;
    // 11 lies in the gap between 10 and 14, so the resource is found but the popup is not.
    EXPECT_EQ(menu_popup(IDR_MENU_POPUPS, 11), nullptr);
    EXPECT_EQ(menu_popup(999, 0), nullptr);
    EXPECT_TRUE(log.contains("ui: menu 147 has no popup at 11\n"));
    // An unknown resource gives an empty range, so a loop over it simply does nothing.
    EXPECT_TRUE(menu_resource(999).empty());
}

} // namespace
