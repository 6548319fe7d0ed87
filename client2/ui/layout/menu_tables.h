#pragma once

// The menus of the user interface as data: each menu resource is a list of
// popups by position, each popup a title and its items (a command with its
// command id and English text, a separator, or a submenu with its title and
// items). The windows build their menus from these tables and translate
// them through the language file by the popups' keys; a command id is also
// the second part of its item's language key. Constant data, safe on any
// thread.

#include <cstdint>
#include <span>

// The menu resources.
enum : uint32_t {
    IDR_MENU_MAIN = 132,  // the main window's menu bar
    IDR_MENU_POPUPS = 147, // the context menus, one popup each
};

// Popup keys: the first part of an item's language key, and (with the
// resource's key) the second part of a popup title's key.
enum : uint32_t {
    IDM_CHAT_MSG = 32701,
    IDM_CHAT_LOG = 32702,
    IDM_TUN_OPT = 32703,
    IDM_TUN_BLOCK = 32704,
    IDM_TUN_AUTH = 32705,
    IDM_PEER_LABEL = 32706,
    IDM_PEER_KEY = 32707,
    IDM_TRUST = 32708,
    IDM_NETWORK = 32709,
    IDM_PEER = 32710,
    IDM_REQUEST = 32711,
    IDM_TRAY = 32713,
    IDM_PRESENCE = 32714,
    IDM_MAIN = 32715,
    IDM_SYSTEM = 32716,
    IDM_HELP = 32717,
    IDM_VIP = 32721,
};

// Command ids of the items in these tables.
enum : uint32_t {
    ID_WEBSITE = 32771,
    ID_CHAT_COPY = 32773,
    ID_CHAT_CLEAR = 32774,
    ID_CHAT_PASTE = 32776,
    ID_UPDATES = 32778,
    ID_SUPPORT = 32783,
    ID_ABOUT = 32787,
    ID_NET_CREATE = 32790,
    ID_NET_JOIN = 32792,
    ID_STATUS_AVAILABLE = 32793,
    ID_STATUS_BUSY = 32794,
    ID_STATUS_AWAY = 32795,
    ID_STATUS_CUSTOM = 32796,
    ID_APPROVE = 32810,
    ID_REJECT = 32811,
    ID_TUN_OPT_DEFAULT = 32817,
    ID_TUN_OPT_ON = 32818,
    ID_TUN_OPT_OFF = 32819,
    ID_TUN_OPT_ANY = 32820,
    ID_TUN_BLOCK_DEFAULT = 32824,
    ID_TUN_BLOCK_ALL = 32825,
    ID_TUN_BLOCK_UNTRUSTED = 32826,
    ID_TUN_BLOCK_UNSECURED = 32827,
    ID_TUN_ALLOW_ALL = 32828,
    ID_TUN_AUTH_DEFAULT = 32834,
    ID_TUN_AUTH_RSA = 32835,
    ID_TUN_AUTH_PSK = 32836,
    ID_LABEL_DEFAULT = 32839,
    ID_LABEL_VIP = 32840,
    ID_LABEL_NICK = 32841,
    ID_LABEL_CUSTOM = 32842,
    ID_SYS_PREFS = 32843,
    ID_PEER_KEY_COPY = 32848,
    ID_PEER_KEY_REMOVE = 32849,
    ID_PEER_KEY_NONE = 32850,
    ID_PEER_KEY_AUTO = 32851,
    ID_PEER_KEY_TRUSTED = 32852,
    ID_NET_ONLINE = 32859,
    ID_NET_CHAT = 32861,
    ID_NET_LEAVE = 32864,
    ID_NET_DELETE = 32866,
    ID_NET_OFFLINE = 32868,
    ID_PEER_PING = 32873,
    ID_PEER_BROWSE = 32874,
    ID_PEER_CHAT = 32875,
    ID_PEER_COPY_ADDR = 32876, // a language key only: the one copy item's text
    ID_PEER_EVICT = 32878,
    ID_PEER_PROPERTIES = 32880,
    ID_PEER_CUSTOM = 32881,
    ID_NET_ACCESS = 32882,
    ID_FOLD = 32885,
    ID_POWER = 32887,
    ID_CHAT_LOAD = 32901,
    ID_PEER_QUICK_IM = 32922,
    ID_CHAT_PASTE_AND_SEND = 32924,
    ID_SET_PASSWORD = 32927,
    ID_NET_GW_SETTINGS = 32929,
    ID_SYS_ATTACH = 32930,
    ID_COMMUNITY = 32931,
    ID_VIP_COPY_IPV4 = 32932,
    ID_VIP_COPY_IPV6 = 32933,
    ID_PEER_COPY_ADDR4 = 32934,
    ID_PEER_COPY_ADDR6 = 32935,
    ID_VIP_COPY_ADDR = 32936, // a language key only
    ID_NET_TRANSFER = 32938,
    ID_PEER_PINGCLIENTID = 32943,
    ID_PEER_COPY_CLIENTID = 32947,
    ID_DIAGNOSTICTOOL = 32949,
    ID_PEER_DIAGNOSE = 32951,
    ID_RELEASENOTES = 32952,
    ID_APP_EXIT = 57665,
};

// Positions of the popups of IDR_MENU_POPUPS that these tables fill.
enum : int {
    MENU_POPUP_TRAY = 0,
    MENU_POPUP_NETWORK = 1,
    MENU_POPUP_PEER = 2,
    MENU_POPUP_REQUEST = 3,
    MENU_POPUP_CHAT_LOG = 4,
    MENU_POPUP_CHAT_MSG = 5,
    MENU_POPUP_TUN_OPT = 6,
    MENU_POPUP_TUN_BLOCK = 7,
    MENU_POPUP_TUN_AUTH = 8,
    MENU_POPUP_PEER_LABEL = 9,
    MENU_POPUP_PEER_KEY = 10,
    MENU_POPUP_VIP = 14,
};

enum class menu_item_kind : uint8_t { command, separator, submenu };

// One item. A command has its id and text; a submenu its title (in text)
// and its items; a separator neither.
struct menu_item_def {
    menu_item_kind kind = menu_item_kind::command;
    uint32_t id = 0;
    const char* text = nullptr;
    std::span<const menu_item_def> items;
};

// One popup of a resource: its position in the resource, its title, its
// language key and its items.
struct menu_popup_def {
    int position = 0;
    const char* title = nullptr;
    uint32_t key = 0;
    std::span<const menu_item_def> items;
};

// The popups of a resource in position order; empty for an unknown
// resource. A resource's positions may have gaps (popups not built yet).
std::span<const menu_popup_def> menu_resource(uint32_t resource);

// The popup at `position` of the resource; null, and logged, when the
// table has none there.
const menu_popup_def* menu_popup(uint32_t resource, int position);
