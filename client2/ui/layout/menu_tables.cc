/*
 * Lays out the menus as constant arrays built at compile time by three small helpers, then gathers
 * them into one table of popups per resource. Popups and submenus only view their item arrays
 * through spans, so an array has to be defined above whatever refers to it. A lookup first picks
 * the resource's table, then scans it for the position. The spans and pointers handed out refer to
 * static data and stay valid for the whole run.
 */
#include "client2/ui/layout/menu_tables.h"

#include "common/log.h"

namespace {

// Keeps only the pointer to the text, so pass a string literal or other static text.
constexpr menu_item_def cmd(uint32_t id, const char* text)
{
    return {menu_item_kind::command, id, text, {}};
}

// The text is null here, so code that walks a table must check the kind before it reads the text.
constexpr menu_item_def sep()
{
    return {menu_item_kind::separator, 0, nullptr, {}};
}

// The entry has id 0 and no field for a language key, so nothing in the table itself ties
// IDM_TRUST or IDM_PRESENCE to a nested list.
constexpr menu_item_def sub(const char* title, std::span<const menu_item_def> items)
{
    return {menu_item_kind::submenu, 0, title, items};
}

// Resource 132: the main window's bar.

constexpr menu_item_def main_system[] = {
    cmd(ID_SYS_PREFS, "&Preferences..."),
    cmd(ID_SYS_ATTACH, "&Attach to web account..."),
    cmd(ID_SET_PASSWORD, "&Set login password..."),
    sep(),
    cmd(ID_APP_EXIT, "E&xit"),
};

constexpr menu_item_def main_network[] = {
    cmd(ID_NET_CREATE, "&Create a new network..."),
    cmd(ID_NET_JOIN, "&Join an existing network..."),
};

// Used twice: as the bar's Status popup and as the tray menu's Set Status submenu. An edit here
// changes both.
constexpr menu_item_def status_items[] = {
    cmd(ID_STATUS_AVAILABLE, "&Available"),
    cmd(ID_STATUS_BUSY, "&Busy"),
    cmd(ID_STATUS_AWAY, "A&way"),
    sep(),
    cmd(ID_STATUS_CUSTOM, "&Custom..."),
};

constexpr menu_item_def main_help[] = {
    cmd(ID_UPDATES, "Check for &Updates..."),
    sep(),
    cmd(ID_WEBSITE, "Tarnell &Website"),
    cmd(ID_SUPPORT, "Tarnell &Support"),
    cmd(ID_COMMUNITY, "Tarnell &Community"),
    cmd(ID_RELEASENOTES, "Release &Notes"),
    sep(),
    cmd(ID_DIAGNOSTICTOOL, "&Diagnostic Tool"),
    sep(),
    cmd(ID_ABOUT, "&About Tarnell"),
};

// Status takes T because System already has S; a lookup that stops at the first match, as
// menu_item_from_mnemonic does, would never reach a second S. IDM_NETWORK is also the key of the
// network context menu, so the command ids must differ between the two for their language keys to
// stay apart.
constexpr menu_popup_def main_menu[] = {
    {0, "&System", IDM_SYSTEM, main_system},
    {1, "&Network", IDM_NETWORK, main_network},
    {2, "S&tatus", IDM_PRESENCE, status_items},
    {3, "&Help", IDM_HELP, main_help},
};

// Resource 147: the context menus. Positions 11 to 13 (the option menus of
// the settings dialogs) join this table with those dialogs; the peer
// window's option and label menus are at 6 to 9, the Security page's key
// menu at 10.

constexpr menu_item_def tray_items[] = {
    cmd(ID_FOLD, "R&estore"),
    sep(),
    cmd(ID_POWER, "Po&wer On"),
    cmd(ID_SET_PASSWORD, "&Set login password..."),
    sub("&Set Status", status_items),
    sep(),
    cmd(ID_ABOUT, "&About Tarnell"),
    cmd(ID_APP_EXIT, "E&xit"),
};

// Go online and Go offline are both listed, as the table holds no state.
constexpr menu_item_def network_items[] = {
    cmd(ID_NET_ONLINE, "Go o&nline"),
    cmd(ID_NET_OFFLINE, "Go &offline"),
    cmd(ID_NET_CHAT, "Open &chat window"),
    sep(),
    cmd(ID_NET_ACCESS, "Set &Access..."),
    cmd(ID_NET_GW_SETTINGS, "&Gateway settings..."),
    cmd(ID_NET_TRANSFER, "A&ttach to Account"),
    sep(),
    cmd(ID_NET_LEAVE, "L&eave network"),
    cmd(ID_NET_DELETE, "&Delete network..."),
};

// The first text begins with "%c", so it must not be passed as a printf format.
constexpr menu_item_def peer_items[] = {
    cmd(ID_PEER_CUSTOM, "%custom"),
    sep(),
    cmd(ID_PEER_PING, "&Ping"),
    cmd(ID_PEER_PINGCLIENTID, "Ping Client ID"),
    cmd(ID_PEER_DIAGNOSE, "Diagnose"),
    sep(),
    cmd(ID_PEER_BROWSE, "&Browse"),
    cmd(ID_PEER_CHAT, "&Chat"),
    cmd(ID_PEER_QUICK_IM, "Send &quick IM"),
    sep(),
    cmd(ID_PEER_COPY_ADDR4, "Copy IPv&4 address"),
    cmd(ID_PEER_COPY_ADDR6, "Copy IPv&6 address"),
    cmd(ID_PEER_COPY_CLIENTID, "Copy Client ID"),
    sep(),
    cmd(ID_PEER_EVICT, "&Evict..."),
    sep(),
    cmd(ID_PEER_PROPERTIES, "De&tails..."),
};

constexpr menu_item_def request_items[] = {
    cmd(ID_APPROVE, "&Approve request"),
    cmd(ID_REJECT, "&Reject request"),
};

constexpr menu_item_def chat_log_items[] = {
    cmd(ID_CHAT_COPY, "&Copy"),
    cmd(ID_CHAT_CLEAR, "Clear chat &history"),
    cmd(ID_CHAT_LOAD, "&Load chat history"),
};

// ID_CHAT_CLEAR is in the chat log's menu too, under another text. The popup key keeps the two
// translations apart, but the id alone does not tell which menu was used.
constexpr menu_item_def chat_msg_items[] = {
    cmd(ID_CHAT_PASTE, "&Paste"),
    cmd(ID_CHAT_PASTE_AND_SEND, "Paste and &send"),
    cmd(ID_CHAT_CLEAR, "&Clear"),
};

// The peer window's option menus and its label menu.
constexpr menu_item_def tun_opt_items[] = {
    cmd(ID_TUN_OPT_DEFAULT, "De&fault"),
    cmd(ID_TUN_OPT_ON, "&Enable"),
    cmd(ID_TUN_OPT_OFF, "&Disable"),
    cmd(ID_TUN_OPT_ANY, "&Peer-selected"),
};

constexpr menu_item_def tun_block_items[] = {
    cmd(ID_TUN_BLOCK_DEFAULT, "De&fault"),
    cmd(ID_TUN_BLOCK_ALL, "&Block all"),
    cmd(ID_TUN_BLOCK_UNTRUSTED, "Block un&trusted"),
    cmd(ID_TUN_BLOCK_UNSECURED, "Block un&secured"),
    cmd(ID_TUN_ALLOW_ALL, "&Allow all"),
};

constexpr menu_item_def tun_auth_items[] = {
    cmd(ID_TUN_AUTH_DEFAULT, "De&fault"),
    cmd(ID_TUN_AUTH_RSA, "&RSA keys"),
    cmd(ID_TUN_AUTH_PSK, "&Password..."),
};

constexpr menu_item_def peer_label_items[] = {
    cmd(ID_LABEL_DEFAULT, "De&fault"),
    cmd(ID_LABEL_VIP, "&Virtual IP"),
    cmd(ID_LABEL_NICK, "&Name"),
    cmd(ID_LABEL_CUSTOM, "&Custom..."),
};

constexpr menu_item_def trust_items[] = {
    cmd(ID_PEER_KEY_NONE, "&None"),
    cmd(ID_PEER_KEY_AUTO, "&Auto-trusted"),
    cmd(ID_PEER_KEY_TRUSTED, "&Trusted"),
};

constexpr menu_item_def peer_key_items[] = {
    cmd(ID_PEER_KEY_COPY, "&Copy key fingerprint"),
    cmd(ID_PEER_KEY_REMOVE, "&Remove from cache"),
    sep(),
    sub("&Trust", trust_items),
};

constexpr menu_item_def vip_items[] = {
    cmd(ID_VIP_COPY_IPV4, "Copy IPv&4 Address"),
    cmd(ID_VIP_COPY_IPV6, "Copy IPv&6 Address"),
};

// Look rows up by their position field, not by index: positions jump from 10 to 14, so the VIP
// popup at position 14 is the row with index 11.
constexpr menu_popup_def popup_menus[] = {
    {MENU_POPUP_TRAY, "Tray", IDM_TRAY, tray_items},
    {MENU_POPUP_NETWORK, "Network", IDM_NETWORK, network_items},
    {MENU_POPUP_PEER, "Peer", IDM_PEER, peer_items},
    {MENU_POPUP_REQUEST, "Requests", IDM_REQUEST, request_items},
    {MENU_POPUP_CHAT_LOG, "Chat-Log", IDM_CHAT_LOG, chat_log_items},
    {MENU_POPUP_CHAT_MSG, "Chat-Msg", IDM_CHAT_MSG, chat_msg_items},
    {MENU_POPUP_TUN_OPT, "Tun-Opt", IDM_TUN_OPT, tun_opt_items},
    {MENU_POPUP_TUN_BLOCK, "Tun-Block", IDM_TUN_BLOCK, tun_block_items},
    {MENU_POPUP_TUN_AUTH, "Tun-Auth", IDM_TUN_AUTH, tun_auth_items},
    {MENU_POPUP_PEER_LABEL, "Peer-Label", IDM_PEER_LABEL, peer_label_items},
    {MENU_POPUP_PEER_KEY, "Peer-Key", IDM_PEER_KEY, peer_key_items},
    {MENU_POPUP_VIP, "VIP", IDM_VIP, vip_items},
};

} // namespace

std::span<const menu_popup_def> menu_resource(uint32_t resource)
{
    switch (resource) {
    case IDR_MENU_MAIN:
        return main_menu;
    case IDR_MENU_POPUPS:
        return popup_menus;
    // An empty span lets callers loop over an unknown resource without a check of their own.
    default:
        return {};
    }
}

const menu_popup_def* menu_popup(uint32_t resource, int position)
{
    // The loop variable must stay a reference, since its address is returned; a copy would leave
    // the caller a dangling pointer.
    for (const menu_popup_def& p : menu_resource(resource))
        if (p.position == position)
            return &p;
    // An unknown resource ends here as well, its loop having run zero times. Position 4 of
    // IDR_MENU_MAIN, whose rows stop at 3, is logged and gives null.
    log_printf("ui: menu %u has no popup at %d\n", resource, position);
    return nullptr;
}
