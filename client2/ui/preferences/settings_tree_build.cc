/*
 * Builds the settings tree group by group, with small helpers that create an item, hand it to its
 * group and return a plain pointer to it. Those pointers link items together: a condition refers
 * to an item made earlier, so the order of creation matters as well as the order of display. Items
 * work on addresses of fields in the settings object, which must therefore outlive the tree.
 * Managed mode and the chat permission are worked out once in settings_tree_build, which uses them
 * to choose the groups and passes them to the builders that need them.
 */
#include "client2/ui/preferences/settings_tree_build.h"

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_color.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_text.h"
#include "client2/ui/preferences/cnd_expr.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

namespace {

// Bits of the state's account words and of the settings' words.
constexpr uint32_t managed_bits = 0x3;       // Bits2: the administrator manages the settings
constexpr uint32_t chat_bit = 0x1000;        // Bits: chat allowed; Core.Bits: chat enabled
constexpr uint32_t ip_mode_bits = 0xA0;      // Core.Bits: 0 IPv4, 0x20 both, 0xA0 IPv6
constexpr uint32_t use_proxy_bit = 0x4;      // Conn.Mask
constexpr uint32_t enc_bits = 0x3;           // Peer.SaOptions
constexpr uint32_t zip_bits = 0xC;
constexpr uint32_t label_custom = 3;         // Peer.LabelType: the two templates
constexpr uint32_t auth_password = 2;        // Peer.AuthType
constexpr uint32_t auto_away_min = 5;        // seconds
constexpr uint32_t auto_away_digits = 6;
// Below this level the engine cannot run IPv6: 0 not determined, 1 none.
constexpr uint8_t ipv6_installable = 2;

std::string tr(uint32_t id)
{
    return lng_text(1, id, 0);
}

// The tree owns the group. The returned pointer stays valid when the vector grows, because the
// vector moves only the owning pointers and not the groups.
cfg_item_group* add_group(settings_tree& tree, uint32_t id)
{
    tree.groups.push_back(std::make_unique<cfg_item_group>(tr(id)));
    return tree.groups.back().get();
}

// A null condition, the default, means that the item depends on no other item.
cfg_item_bool* add_bool(cfg_item_group* g, uint32_t id, bool* field, std::unique_ptr<cnd_expr> condition = nullptr)
{
    return g->add(std::make_unique<cfg_item_bool>(tr(id), field, std::move(condition)));
}

// One choice of an enum item: the string id of its text and the field value it stands for.
struct option {
    uint32_t id;
    uint32_t value;
};

// With a mask other than whole_word, the item covers only part of a word that other items may
// share, so each option value must lie inside the mask. Options are added in the order given.
cfg_item_enum* add_enum(cfg_item_group* g, uint32_t id, uint32_t* field, uint32_t mask,
                        std::initializer_list<option> options, std::unique_ptr<cnd_expr> condition = nullptr)
{
    cfg_item_enum* e = g->add(std::make_unique<cfg_item_enum>(tr(id), field, std::move(condition), mask));
    for (const option& o : options)
        e->add_option(tr(o.id), o.value);
    return e;
}

// Makes a new condition on each call, since every dependent item takes ownership of its own.
// Several items can thus depend on the same check.
std::unique_ptr<cnd_expr> when_set(cfg_item_check* item)
{
    return std::make_unique<cnd_set>(item);
}

// Group 1; its items depend on managed mode and on whether chat is allowed.
void build_interface(settings_tree& tree, win32_config& c, bool managed, bool chat_allowed,
                     cfg_item_page_cb& page)
{
    cfg_item_group* g = add_group(tree, IDS_G_WIN_APPEARANCE);
    tree.splash = add_bool(g, IDS_I_WIN_SPLASH, &c.show_splash);
    add_bool(g, IDS_I_WIN_TASKBAR, &c.taskbar);
    add_bool(g, IDS_I_WIN_PEER_TASKBAR, &c.peer_taskbar);
    // Left out only when the settings are managed and chat is not allowed; an unmanaged tree has
    // it even without the chat permission.
    if (!managed || chat_allowed)
        add_bool(g, IDS_I_CHAT_TASKBAR, &c.chat_taskbar);
    if (!managed)
        add_bool(g, IDS_I_ACT_CONF_EVICT, &c.confirm_evict);
    tree.hide_offline = add_bool(g, IDS_I_WIN_HIDE_OFFLINE, &c.hide_offlines);
    if (!managed) {
        cfg_item_enum* format = add_enum(g, IDS_I_WIN_LABEL_FMT, &c.label_defaults.label_type,
                                         cfg_item_enum::whole_word,
                                         {{IDS_I_WIN_FMT_VIP, 1}, {IDS_I_WIN_FMT_NICK, 2}, {IDS_I_WIN_FMT_CUSTOM, 3}});
        // The condition refers to the format item and its option 3, so the format item has to be
        // created first. One custom item covers both templates.
        cfg_item_custom* custom = g->add(std::make_unique<cfg_item_custom>(
            tr(IDS_I_WIN_LABEL_CUSTOM), &c.label_defaults.label_conn, &c.label_defaults.label_disc,
            std::make_unique<cnd_enum>(format, label_custom)));
        custom->owner = &page;
        // The list position is not the stored value: the fourth option stores 5 and the last
        // stores 4. Code that needs the setting must use the value, not the position.
        add_enum(g, IDS_I_ACT_DBCLK_ACTION, &c.dbl_click, cfg_item_enum::whole_word,
                 {{IDS_I_ACT_NOTHING, 0},
                  {IDS_I_ACT_PING, 1},
                  {IDS_I_ACT_CHAT, 2},
                  {IDS_I_ACT_QUICK_IM, 5},
                  {IDS_I_ACT_BROWSE, 3},
                  {IDS_I_ACT_CUSTOM, 4}});
    }
    add_bool(g, IDS_I_QUICK_IM_SHOW, &c.quick_im_show);
    if (!managed) {
        // Kept in a local because the two text items below both depend on it.
        cfg_item_bool* show = add_bool(g, IDS_I_CUST_ACT_SHOW, &c.cust_act_show);
        g->add(std::make_unique<cfg_item_string>(tr(IDS_I_CUST_ACT_TXT), &c.cust_act_txt, when_set(show)));
        g->add(std::make_unique<cfg_item_string>(tr(IDS_I_CUST_ACT_CMD), &c.cust_act_cmd, when_set(show)));
    }
}

// Group 2.
void build_server(settings_tree& tree, win32_config& c, cfg_item_page_cb& page)
{
    cfg_item_group* g = add_group(tree, IDS_G_CONN_DETAILS);
    g->add(std::make_unique<cfg_item_addr_str>(tr(IDS_I_CONN_SRV_ADDR), &c.srv_addr, &c.srv_port, nullptr));
    g->add(std::make_unique<cfg_item_addr_ip4>(tr(IDS_I_CONN_BIND_ADDR), &c.bind_addr, &c.bind_port))
        ->may_be_empty = true;
    add_bool(g, IDS_I_CONN_SAVE_PASS, &c.save_pass);
    // Covers the single bit 0x4 of the connection mask, so the word's other bits are not this
    // item's to change.
    cfg_item_mask* proxy = g->add(std::make_unique<cfg_item_mask>(tr(IDS_I_CONN_MASK_PROXY), &c.conn_mask,
                                                                  use_proxy_bit));
    cfg_item_bool* detect = add_bool(g, IDS_I_CONN_PXY_AUTO, &c.pxy_auto, when_set(proxy));
    // Two conditions are joined: the proxy must be on and automatic detection off. With both
    // switched on, the address is not editable, while the user and password below depend on the
    // proxy alone.
    g->add(std::make_unique<cfg_item_addr_str>(
        tr(IDS_I_CONN_PXY_ADDR), &c.pxy_addr, &c.pxy_port,
        std::make_unique<cnd_and>(when_set(proxy), std::make_unique<cnd_clear>(detect))));
    g->add(std::make_unique<cfg_item_string>(tr(IDS_I_CONN_PXY_USER), &c.pxy_user, when_set(proxy)));
    cfg_item_custom* pass =
        g->add(std::make_unique<cfg_item_custom>(tr(IDS_I_CONN_PXY_PASS), &c.pxy_pass, when_set(proxy)));
    pass->masked = true;
    pass->info = IDS_SET_PASS_FOR_PROXY;
    pass->owner = &page;
    add_bool(g, IDS_I_CONN_PXY_SAVE_PASS, &c.pxy_save, when_set(proxy));
}

// The IP protocol mode: a choice only when the engine can run IPv6, and
// not while a change of it waits for the engine.
void add_ip_mode(settings_tree& tree, cfg_item_group* g, win32_config& c, const win32_state& state,
                 uint32_t pending)
{
    // Levels 0 and 1 get a read-only label in place of the choice, and tree.ip_mode stays null, so
    // its users must test it first.
    if (state.ipv6_level < ipv6_installable) {
        g->add(std::make_unique<cfg_item_label>(tr(IDS_I_IP_MODE), tr(IDS_IP_MODE_NOSUP)));
        return;
    }
    // These bits share the core word with the Enable chat item of build_chat. The masks 0xA0 and
    // 0x1000 do not overlap, so the two items can edit the same word independently.
    tree.ip_mode = add_enum(g, IDS_I_IP_MODE, &c.core_bits, ip_mode_bits,
                            {{IDS_IP_MODE_IP4, 0x00}, {IDS_IP_MODE_IP6, 0xA0}, {IDS_IP_MODE_MIXED, 0x20}});
    if (pending == 0)
        return;
    // The item is still created and recorded in the tree, so that the page can make it editable
    // again once the change is done.
    tree.ip_mode->editable = false;
    // A pending value of 0xA0 gives the IPv6 name followed by the progress text. A value other
    // than 0x20 or 0xA0 gives an empty name, and the text then starts with the blank.
    const std::string mode = pending == 0x20 ? tr(IDS_IP_MODE_MIXED) : pending == 0xA0 ? tr(IDS_IP_MODE_IP6) : "";
    tree.ip_mode->display_override = mode + " " + tr(IDS_IP_MODE_PROGRESS);
}

// Group 3: the IP mode and the options every peer gets unless it has its own.
void build_peer_connections(settings_tree& tree, win32_config& c, const win32_state& state, uint32_t pending,
                            cfg_item_page_cb& page)
{
    cfg_item_group* g = add_group(tree, IDS_G_SOCK_DETAILS);
    add_ip_mode(tree, g, c, state, pending);
    // Bound to the tree's working copy and not to the settings: storing this item changes only
    // tree.auth_type, and store_auth_type() has to carry it on.
    cfg_item_enum* auth = add_enum(g, IDS_I_TUN_AUTH, &tree.auth_type, cfg_item_enum::whole_word,
                                   {{IDS_AUTH_RSA, 1}, {IDS_AUTH_PSK, auth_password}});
    cfg_item_custom* pass = g->add(std::make_unique<cfg_item_custom>(
        tr(IDS_I_TUN_PASS), &c.peer_defaults.auth_pass.raw(), std::make_unique<cnd_enum>(auth, auth_password)));
    pass->masked = true;
    pass->info = IDS_SET_PASS_FOR_PEERS;
    pass->owner = &page;
    // Encryption and compression are two fields of one word, told apart by their masks 0x3 and
    // 0xC. In each, the third option is both bits together: 1 | 2 = 3 and 4 | 8 = 12. Encryption
    // on with compression off is therefore 1 | 8 = 9.
    tree.encryption = add_enum(g, IDS_I_TUN_ENC, &c.peer_defaults.sa_options, enc_bits,
                               {{IDS_TUN_OPT_ON, 1}, {IDS_TUN_OPT_OFF, 2}, {IDS_TUN_OPT_ANY, 3}});
    tree.compression = add_enum(g, IDS_I_TUN_ZIP, &c.peer_defaults.sa_options, zip_bits,
                                {{IDS_TUN_OPT_ON, 4}, {IDS_TUN_OPT_OFF, 8}, {IDS_TUN_OPT_ANY, 12}});
    add_enum(g, IDS_I_TUN_TRAFFIC, &c.peer_defaults.block_mask, cfg_item_enum::whole_word,
             {{IDS_TUN_BLOCK_ALL, 255}, {IDS_TUN_BLOCK_UNSEC, 1}, {IDS_TUN_BLOCK_UNTRUST, 7}, {IDS_TUN_BLOCK_NONE, 0}})
        ->default_text = tr(IDS_TUN_BLOCK_CUST);
    g->add(std::make_unique<cfg_item_addr_ip4>(tr(IDS_I_SOCK_UDP_ADDR), &c.udp_addr, &c.udp_port))->may_be_empty =
        true;
    g->add(std::make_unique<cfg_item_addr_ip4>(tr(IDS_I_SOCK_TCP_ADDR), &c.tcp_addr, &c.tcp_port))->may_be_empty =
        true;
    add_bool(g, IDS_I_MDNS_AUTORESPONSE, &c.mdns_auto);
    add_bool(g, IDS_I_LLMNR_AUTORESPONSE, &c.llmnr_auto);
}

// Group 4.
void build_presence(settings_tree& tree, win32_config& c)
{
    cfg_item_group* g = add_group(tree, IDS_G_STA);
    // The three items below all depend on this one, so it comes first.
    cfg_item_bool* on = add_bool(g, IDS_I_STA_ENABLED, &c.presence);
    add_bool(g, IDS_I_STA_SHOW_PEER, &c.status_peer, when_set(on));
    add_bool(g, IDS_I_STA_AUTO_AWAY, &c.sta_auto_away, when_set(on));
    cfg_item_number* idle =
        g->add(std::make_unique<cfg_item_number>(tr(IDS_I_STA_AUTO_AWAY_SEC), &c.auto_away_sec, when_set(on)));
    // Six digits reach at most 999999, which fits the signed 32-bit range that the number
    // validator accepts.
    idle->max_length = auto_away_digits;
    idle->validators.push_back(std::make_unique<vld_number_min>(auto_away_min, IDS_FMT_E_AUTO_AWAY_SEC));
    // The unit is a translated text: its percent signs are literal.
    std::string unit;
    // Doubles each percent sign, because the unit becomes part of a format string. A unit of "s%"
    // turns into "s%%", which prints as "s%" again.
    for (char ch : tr(IDS_SHORT_SEC))
        unit += ch == '%' ? "%%" : std::string(1, ch);
    // The only conversion left in the format is this "%u", which takes the number of seconds.
    idle->display_format = "%u " + unit;
}

// Group 5. Without the Enable chat item (managed mode) the others are
// always enabled.
void build_chat(settings_tree& tree, win32_config& c, bool managed)
{
    cfg_item_group* g = add_group(tree, IDS_G_CHAT);
    // Stays null in managed mode; the lambda below relies on that.
    cfg_item_mask* chat = nullptr;
    if (!managed)
        tree.chat = chat = g->add(std::make_unique<cfg_item_mask>(tr(IDS_I_CHAT_ENABLE), &c.core_bits, chat_bit));
    // Called once per item, because a condition belongs to one item and cannot be shared. The
    // pointer is captured by value after it has been set, so the lambda must stay below the
    // assignment.
    auto while_chat = [chat]() { return chat ? when_set(chat) : nullptr; };
    add_enum(g, IDS_I_CHAT_NEW_MSG, &c.chat_blink, cfg_item_enum::whole_word,
             {{IDS_I_CHAT_MSG_BLINK, 1}, {IDS_I_CHAT_MSG_SHOW, 0}}, while_chat());
    add_bool(g, IDS_I_CHAT_SOUND, &c.chat_sound, while_chat());
    add_bool(g, IDS_I_CHAT_TYPING, &c.chat_typing, while_chat());
    if (!managed)
        add_bool(g, IDS_I_CHAT_LOG, &c.chat_log, while_chat());
}

// Group 6, in the order of the labels' ids.
void build_colors(settings_tree& tree, win32_config& c)
{
    cfg_item_group* g = add_group(tree, IDS_G_CHAT_COLORS);
    chat_colors& k = c.colors;
    // The order is tied to the string ids: field n, counted from zero, gets the label
    // IDS_I_CHAT_CLMSGBACK + n, so log_back, at 2, gets the third id. Moving or inserting a field
    // without doing the same to the ids would put labels on the wrong colours.
    uint32_t* fields[] = {&k.msg_back,    &k.msg_fore,    &k.log_back,     &k.log_self1,
                          &k.log_self2,   &k.log_peer1,   &k.log_peer2,    &k.log_system1,
                          &k.log_system2, &k.log_network1, &k.log_network2, &k.log_history};
    uint32_t id = IDS_I_CHAT_CLMSGBACK;
    for (uint32_t* field : fields)
        g->add(std::make_unique<cfg_item_color>(tr(id++), field));
}

// Groups 7 to 9.
void build_program(settings_tree& tree, win32_config& c, const std::string& program_folder)
{
    cfg_item_group* g = add_group(tree, IDS_U_UPDATES);
    tree.update = add_bool(g, IDS_U_AUTO_UPDATE, &c.update_auto);

    g = add_group(tree, IDS_G_STATUS);
    // Constant items are given a text and not the address of a field, as they are only shown and
    // have nothing to store.
    g->add(std::make_unique<cfg_item_const>(tr(IDS_I_STAT_EXE_PATH), program_folder));
    g->add(std::make_unique<cfg_item_const>(tr(IDS_I_STAT_ENG_CFG_PATH), c.config_dir));
    g->add(std::make_unique<cfg_item_const>(tr(IDS_I_STAT_CFG_PATH), c.folder));
    g->add(std::make_unique<cfg_item_const>(tr(IDS_I_STAT_CHAT_PATH), c.chat_path));

    g = add_group(tree, IDS_G_DBG_DETAILS);
    // The engine's log switch and file, not the user interface's own.
    add_bool(g, IDS_I_LOG_ENABLED, &c.debug_log);
    g->add(std::make_unique<cfg_item_const>(tr(IDS_I_LOG_FILE), c.log_file));
    tree.upnp = add_bool(g, IDS_I_DBG_DISABLE_UPNP, &c.disable_upnp);
}

} // namespace

// Does nothing before the build has set auth_field. In managed mode no item edits the working
// copy, so this writes back the value read at the build.
void settings_tree::store_auth_type()
{
    if (auth_field)
        *auth_field = auth_type;
}

void settings_tree_build(settings_tree& tree, win32_config& cfg, const win32_state& state,
                         const settings_tree_inputs& inputs, cfg_item_page_cb& page)
{
    // Set before any group is built, because build_peer_connections binds an item to this copy.
    tree.auth_field = &cfg.peer_defaults.auth_type;
    tree.auth_type = cfg.peer_defaults.auth_type;
    // Either of the two low bits is enough: 1, 2 and 3 all mean managed.
    const bool managed = (state.bits2 & managed_bits) != 0;
    const bool chat_allowed = (state.bits & chat_bit) != 0;

    build_interface(tree, cfg, managed, chat_allowed, page);
    if (!managed) {
        build_server(tree, cfg, page);
        build_peer_connections(tree, cfg, state, inputs.pending_ip_mode, page);
    }
    build_presence(tree, cfg);
    // A managed tree without chat ends here with two groups, appearance and presence. The tree
    // pointers for chat, update and UPnP, among others, then stay null.
    if (managed && !chat_allowed)
        return;
    build_chat(tree, cfg, managed);
    build_colors(tree, cfg);
    // A managed tree with chat has four groups, an unmanaged one nine. The group numbers given
    // above the builders therefore hold only for the unmanaged tree; in a managed one presence is
    // the second group.
    if (managed)
        return;
    build_program(tree, cfg, inputs.program_folder);
}
