// The context menu of the main window's tree: the Network, Peer and
// Requests popups, one builder per node kind, made from the node's state
// and tracked in the skin's popup look, and their commands, which work from identifiers kept by value and
// look the objects up again (the model changes while the menu is open).

#include "client2/ui/win32/main_window/main_tree_model.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/model/tree_requests.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/main_window/ui_peer_actions.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "netlib2/ip6.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

#include <cstdio>
#include <memory>

namespace {

// The PERM_ bits are tested against a network's perm word. A missing leave, delete, access or
// evict bit removes the entry from the menu, a missing online bit only greys it, and a missing
// approve bit means no request menu at all.
constexpr uint32_t PERM_leave = 0x2;
constexpr uint32_t PERM_online = 0x4;
constexpr uint32_t PERM_access = 0x10;
constexpr uint32_t PERM_evict = 0x20;
constexpr uint32_t PERM_approve = 0x200;
constexpr uint32_t PERM_delete = 0x8000;
constexpr uint32_t NET_active = 0x2;
constexpr uint32_t NET_gateway = 0x40000;
// These two are tested against sta_.bits, while BITS2_attached belongs to the separate word
// sta_.bits2.
constexpr uint32_t BITS_chat = 0x1000;
constexpr uint32_t BITS_no_leave = 0x2000000;
constexpr uint32_t BITS2_attached = 0x80;
// The PEER_ bits belong to two different words: blocked and ip_mismatch are read from status_bits,
// has_ip6 and ip6_only from bits. Testing one against the other word compiles and gives a wrong
// answer.
constexpr uint32_t PEER_blocked = 0x4000;
constexpr uint32_t PEER_ip_mismatch = 0x2000000;
constexpr uint32_t PEER_has_ip6 = 0x20;
constexpr uint32_t PEER_ip6_only = 0x80;

// Win32 message box flags: 0x4 asks for Yes and No, 0x30 adds the exclamation icon (0x34) and 0x20
// the question icon (0x24). A Yes comes back as 6.
constexpr int MB_YESNO_EXCLAMATION = 0x34;
constexpr int MB_YESNO_QUESTION = 0x24;
constexpr int ID_YES = 6;

cx_menu_item cmd(uint32_t id) { return cx_menu_item::command(id); }

// Removing an action from a menu does not free it, so it is deleted as well. Null is accepted
// because the builders pass a separator that the loaded popup may not have had.
void drop(QMenu* menu, QAction* a)
{
    if (!a)
        return;
    menu->removeAction(a);
    delete a;
}

// The format comes from the language texts and may hold one %s at most, since a single argument is
// passed. With "Ping %s" and "abc.local" the result is "Ping abc.local"; at most 1023 bytes of it
// are kept.
QString formatted(const std::string& format, const std::string& arg)
{
    char text[1024];
    std::snprintf(text, sizeof text, format.c_str(), arg.c_str());
    return QString::fromUtf8(text);
}

// The peer menu's command that a double click's action (Gui.DblClick)
// carries out, the menu's default; 0 for none.
uint32_t double_click_command(uint32_t action)
{
    switch (action) {
    case 1:
        return ID_PEER_PING;
    case 2:
        return ID_PEER_CHAT;
    case 3:
        return ID_PEER_BROWSE;
    case 4:
        return ID_PEER_CUSTOM;
    case 5:
        return ID_PEER_QUICK_IM;
    default:
        return 0;
    }
}

} // namespace

// Null means that there is no menu for this row. Otherwise the caller owns the menu and must pass
// keep on to OnTreeMenuCommand, because the commands work from keep and not from the item.
QMenu* main_tree_model::BuildTreeMenu(tree_item item, tree_menu_keep& keep)
{
    tree_info* ti = tree_.GetItemData(item);
    if (!ti)
        return nullptr;
    // Cleared before a builder runs, so that no identifier of an earlier node can stay beside
    // those of this one.
    keep = tree_menu_keep{};
    keep.node_type = ti->node_type();
    switch (ti->node_type()) {
    case NT_pending:
        return build_request_menu(*static_cast<pending_member*>(ti), keep);
    case NT_network:
        return build_network_menu(*static_cast<win32_network*>(ti), keep);
    case NT_member:
        return build_peer_menu(*static_cast<win32_member*>(ti), keep);
    default:
        return nullptr;
    }
}

QMenu* main_tree_model::build_request_menu(pending_member& r, tree_menu_keep& keep)
{
    // Someone without the right to approve gets no menu, rather than one with both commands grey.
    if (!r.network || !(r.network->perm & PERM_approve))
        return nullptr;
    keep.network_id = r.network->id;
    keep.requester = r.id;
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_REQUEST, host_.tree_window());
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_REQUEST);
    // Both answers go through the engine's connection, so they stay visible but grey in any state
    // other than online.
    if (sta_.state != STATE_online) {
        cx_menu_grey(menu, cmd(ID_APPROVE), true);
        cx_menu_grey(menu, cmd(ID_REJECT), true);
    }
    return menu;
}

// The popup is loaded whole, then entries without permission are deleted and the rest greyed by
// state. The order of the steps matters: a later one overrides an earlier one, as unread chat does
// with the greying and a busy VPN domain does at the end.
QMenu* main_tree_model::build_network_menu(win32_network& nw, tree_menu_keep& keep)
{
    win32_network* n = &nw;
    const bool online = sta_.state == STATE_online;
    const bool chat = sta_.bits & BITS_chat;
    const bool gateway = n->bits & NET_gateway;
    // The gateway branches below count on a domain, so a gateway network without one gets no menu.
    if (gateway && !ASSERT(n->domain != nullptr)) // "dom"
        return nullptr;
    keep.network_id = n->id;
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_NETWORK, host_.tree_window());
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_NETWORK);
    // The separators are picked by their place in the untouched popup, so this must come before
    // the first deletion, which would shift the places. Index 3 needs at least four entries, index
    // 7 at least eight. A change to the popup's layout has to be followed here.
    const QList<QAction*> all = menu->actions();
    QAction* sep_after_chat = all.size() > 3 ? all[3] : nullptr;
    QAction* sep_before_leave = all.size() > 7 ? all[7] : nullptr;
    if (gateway) {
        lng_set_menu_item_text(menu, IDM_NETWORK, ID_NET_ONLINE, 1);
        lng_set_menu_item_text(menu, IDM_NETWORK, ID_NET_OFFLINE, 1);
    }
    // Without the permission Leave disappears; with it, the no_leave bit in the state still greys
    // it.
    if (!(n->perm & PERM_leave))
        cx_menu_delete(menu, cmd(ID_NET_LEAVE));
    else if (sta_.bits & BITS_no_leave)
        cx_menu_grey(menu, cmd(ID_NET_LEAVE), true);
    // Transfer is offered just to the owner, and just while the attached bit is set, since its
    // text names the account's email.
    if (n->owner == cfg_.username && (sta_.bits2 & BITS2_attached)) {
        if (sta_.account_flag)
            ui_ipc_send_get_t2_info(u_);
        cx_menu_set_text(menu, cmd(ID_NET_TRANSFER),
                         formatted(lng_format_text(IDS_TRANSFER_OWNSHIP), text_one_line(sta_.email)));
    } else
        cx_menu_delete(menu, cmd(ID_NET_TRANSFER));
    if (!(n->perm & PERM_delete))
        cx_menu_delete(menu, cmd(ID_NET_DELETE));
    // The separator goes only when Leave and Delete are both gone. With perm 0x8000 the mask
    // 0x8002 still matches, so Delete keeps its separator.
    if (!(n->perm & (PERM_leave | PERM_delete)))
        drop(menu, sep_before_leave);
    const bool no_access = !(n->perm & PERM_access);
    if (no_access)
        cx_menu_delete(menu, cmd(ID_NET_ACCESS));
    // The gateway bit alone is not enough: the settings are offered only if the domain also has a
    // gateway.
    const bool no_gw = !gateway || !n->domain || !n->domain->gateway;
    if (no_gw)
        cx_menu_delete(menu, cmd(ID_NET_GW_SETTINGS));
    // This separator sets off Access and the gateway settings, so it stays as long as one of them
    // does.
    if (no_access && no_gw)
        drop(menu, sep_after_chat);
    if (!chat)
        cx_menu_delete(menu, cmd(ID_NET_CHAT));
    // When not online, the Online and Offline entries both stay, grey and without a default. When
    // online, just the one that changes the network's present state is left, and it becomes the
    // default.
    if (!online) {
        for (uint32_t id : {ID_NET_ONLINE, ID_NET_OFFLINE, ID_NET_CHAT, ID_NET_ACCESS, ID_NET_LEAVE, ID_NET_DELETE})
            cx_menu_grey(menu, cmd(id), true);
    } else if (n->online) {
        cx_menu_set_default(menu, cmd(ID_NET_OFFLINE));
        cx_menu_delete(menu, cmd(ID_NET_ONLINE));
    } else {
        cx_menu_set_default(menu, cmd(ID_NET_ONLINE));
        cx_menu_delete(menu, cmd(ID_NET_OFFLINE));
    }
    if (!(n->perm & PERM_online)) {
        cx_menu_grey(menu, cmd(ID_NET_ONLINE), true);
        cx_menu_grey(menu, cmd(ID_NET_OFFLINE), true);
    }
    // Leave and Delete are not in this list, so an inactive network can still be left or deleted
    // while online.
    if (!(n->bits & NET_active))
        for (uint32_t id : {ID_NET_ONLINE, ID_NET_OFFLINE, ID_NET_CHAT, ID_NET_ACCESS})
            cx_menu_grey(menu, cmd(id), true);
    // Unread messages must be readable even offline or in an inactive network, so this undoes the
    // greying above and takes the default from Online or Offline. Without the chat bit the entry
    // is already deleted.
    if (n->unread && chat) {
        cx_menu_grey(menu, cmd(ID_NET_CHAT), false);
        cx_menu_set_default(menu, cmd(ID_NET_CHAT));
    }
    // Comes last so that nothing enables these four again while the domain is changing. With
    // unread chat on such a network, Chat stays usable and the default while Offline is grey.
    if (gateway && vpn_domain_busy(n->domain))
        for (uint32_t id : {ID_NET_ONLINE, ID_NET_OFFLINE, ID_NET_LEAVE, ID_NET_DELETE})
            cx_menu_grey(menu, cmd(id), true);
    return menu;
}

QMenu* main_tree_model::build_peer_menu(win32_member& mb, tree_menu_keep& keep)
{
    win32_member* m = &mb;
    const bool chat = sta_.bits & BITS_chat;
    win32_peer* p = m->p;
    // The menu needs both the peer and the network it was clicked under: eviction is from that one
    // network, while the peer may be a member of several.
    if (!p || !m->n)
        return nullptr;
    keep.network_id = m->n->id;
    keep.peer_id = p->id;
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_PEER, host_.tree_window());
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_PEER);
    const QList<QAction*> all = menu->actions();
    // Places in the full popup again, read before Evict and the other entries can be deleted.
    QAction* sep_after_custom = all.size() > 1 ? all[1] : nullptr;
    QAction* sep_before_details = all.size() > 15 ? all[15] : nullptr;
    if (!(m->n->perm & PERM_evict)) {
        cx_menu_delete(menu, cmd(ID_PEER_EVICT));
        drop(menu, sep_before_details);
    }
    const std::string local = p->id + ".local";
    // Set after the translation, so that the text with the peer's name is the one that remains.
    cx_menu_set_text(menu, cmd(ID_PEER_PINGCLIENTID),
                     formatted(lng_format_key(IDM_PEER, ID_PEER_PINGCLIENTID, 0, "Ping %s"), local));
    cx_menu_set_text(menu, cmd(ID_PEER_COPY_CLIENTID),
                     formatted(lng_format_key(IDM_PEER, ID_PEER_COPY_CLIENTID, 0, "Copy %s"), local));
    // Diagnosis wants state 4 exactly, while Ping and Browse further down want 4 or more: in state
    // 5 Diagnose is grey and the other two can still be enabled.
    if (p->state != 4)
        cx_menu_grey(menu, cmd(ID_PEER_DIAGNOSE), true);
    if (p->id == cfg_.username)
        cx_menu_grey(menu, cmd(ID_PEER_EVICT), true);
    std::string copy_text;
    const bool has_copy_text = lng_string(copy_text, IDM_PEER, ID_PEER_COPY_ADDR, 0);
    // Bits 0x20 keep both copy entries with their own texts; 0xA0 leaves the IPv6 one alone; 0x80
    // without 0x20, or a domain with IPv4 peers, leaves the IPv4 one alone. A single remaining
    // entry takes the general copy text, as there is nothing to tell it apart from.
    if ((p->bits & PEER_has_ip6) && !(p->domain && p->domain->ipv4_peers())) {
        if (p->bits & PEER_ip6_only) {
            cx_menu_delete(menu, cmd(ID_PEER_COPY_ADDR4));
            if (has_copy_text)
                cx_menu_set_text(menu, cmd(ID_PEER_COPY_ADDR6), QString::fromStdString(copy_text));
        }
    } else {
        cx_menu_delete(menu, cmd(ID_PEER_COPY_ADDR6));
        if (has_copy_text)
            cx_menu_set_text(menu, cmd(ID_PEER_COPY_ADDR4), QString::fromStdString(copy_text));
    }
    // Browse behaves as on every current system: the address's kind does
    // not grey it.
    if (p->state < 4 || (p->status_bits & PEER_blocked) ||
        (!p->tunnel.links.empty() && (p->status_bits & PEER_ip_mismatch))) {
        // The mismatch bit counts only while the tunnel has links; a blocked peer or one below
        // state 4 is greyed regardless of them.
        cx_menu_grey(menu, cmd(ID_PEER_PING), true);
        cx_menu_grey(menu, cmd(ID_PEER_BROWSE), true);
    }
    if (!chat)
        cx_menu_delete(menu, cmd(ID_PEER_CHAT));
    // The custom action needs the setting, a text to show and both low bits of bits2 clear. If it
    // goes, the separator after it goes too, or the menu would have a stray line near its top.
    if (cfg_.cust_act_show && !cfg_.cust_act_txt.empty() && (sta_.bits2 & 3) == 0)
        cx_menu_set_text(menu, cmd(ID_PEER_CUSTOM), QString::fromStdU16String(cfg_.cust_act_txt));
    else {
        drop(menu, sep_after_custom);
        cx_menu_delete(menu, cmd(ID_PEER_CUSTOM));
    }
    if (!chat || !cfg_.quick_im_show)
        cx_menu_delete(menu, cmd(ID_PEER_QUICK_IM));
    // Unread chat comes before the configured double click. With dbl_click 3 the default is
    // Browse, but Chat while messages are unread; with 0 and nothing unread there is no default.
    const uint32_t def = p->unread && chat ? ID_PEER_CHAT : double_click_command(cfg_.dbl_click);
    if (def)
        cx_menu_set_default(menu, cmd(def));
    return menu;
}

// Copies the node's identity by value, so that it outlives the node. A member or request that has
// lost its network keeps its type but gets empty identifiers, which find_node answers with null.
main_tree_model::tree_menu_keep main_tree_model::node_ref(tree_item item) const
{
    tree_menu_keep ref;
    const tree_info* ti = tree_.GetItemData(item);
    if (!ti)
        return ref;
    ref.node_type = ti->node_type();
    switch (ref.node_type) {
    case NT_network:
        ref.network_id = static_cast<const win32_network*>(ti)->id;
        break;
    case NT_member: {
        const auto* m = static_cast<const win32_member*>(ti);
        if (m->n && m->p) {
            ref.network_id = m->n->id;
            ref.peer_id = m->p->id;
        }
        break;
    }
    case NT_pending: {
        const auto* r = static_cast<const pending_member*>(ti);
        if (r->network) {
            ref.network_id = r->network->id;
            ref.requester = r->id;
        }
        break;
    }
    default:
        break;
    }
    return ref;
}

// The reverse of node_ref. Null covers a network or member that is gone as well as one that has no
// row now, such as a hidden offline member.
tree_item main_tree_model::find_node(const tree_menu_keep& ref) const
{
    const win32_network* n = ref.network_id.empty() ? nullptr : u_.find_network(ref.network_id);
    if (!n || !n->item)
        return nullptr;
    auto* network_item = static_cast<tree_item>(n->item);
    switch (ref.node_type) {
    case NT_network:
        return network_item;
    case NT_member: {
        auto m = n->members.find(ref.peer_id);
        return m != n->members.end() && m->second ? static_cast<tree_item>(m->second->item) : nullptr;
    }
    case NT_pending:
        // A network keeps only the identifiers of its join requests, not their nodes, so the
        // request's row has to be searched for among the network's children.
        for (tree_item c = tree_.GetChildItem(network_item); c; c = tree_.GetNextSiblingItem(c)) {
            const tree_info* ti = tree_.GetItemData(c);
            if (ti && ti->node_type() == NT_pending && static_cast<const pending_member*>(ti)->id == ref.requester)
                return c;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

void main_tree_model::OnTreeContextMenu(const QPoint& pt)
{
    error_balloon.Hide();
    // The changes not shown yet (a batch of the engine's that a turn of the
    // link split) come first, and they may move the clicked row or make its
    // node anew: the menu is for the node that was clicked, found again by
    // its identifiers, and its row is the one selected.
    tree_item item = tree_.HitTest(pt);
    // Must be read before the flush, after which the item and its node may no longer exist.
    const tree_menu_keep clicked = node_ref(item);
    if (ui_model_flush_changes(u_)) {
        item = find_node(clicked);
        if (!item)
            return;
        tree_.SelectItem(item);
    }
    tree_menu_keep keep;
    std::unique_ptr<QMenu> menu(BuildTreeMenu(item, keep));
    if (!menu)
        return;
    CancelTreeTip();
    uint32_t id;
    {
        // The look works on the menu, so the block ends it before the menu is destroyed below.
        CxMenu look(host_.tree_skin()->popup_look, menu.get());
        id = look.Track(host_.tree_window(), QCursor::pos());
    }
    // The menu is gone before the command runs, since a command may open a question or a window of
    // its own. From here on only id and keep are used.
    menu.reset();
    OnTreeMenuCommand(id, keep);
}

// Request commands are handled here, then the network's, then the peer's. An id that none of them
// knows does nothing.
void main_tree_model::OnTreeMenuCommand(uint32_t id, const tree_menu_keep& keep)
{
    if (id == ID_APPROVE || id == ID_REJECT) {
        if (keep.network_id.empty() || keep.requester.empty())
            return;
        // One message serves both answers: the last argument is true for approve and false for
        // reject.
        ui_ipc_send_del_jreq(u_, keep.network_id, keep.requester, id == ID_APPROVE);
        host_.refresh_tray_tip();
        return;
    }
    if (!network_command(id, keep))
        peer_command(id, keep);
}

// Returns whether the id is a network command, not whether it did something: with the network gone
// it still returns true, which keeps peer_command from being tried.
bool main_tree_model::network_command(uint32_t id, const tree_menu_keep& keep)
{
    auto find_network = [this, &keep]() -> win32_network* { return u_.find_network(keep.network_id); };
    win32_network* n = find_network();
    switch (id) {
    case ID_NET_ONLINE:
        // The wait is set up before the request is sent, so that it is in place when the answer
        // comes.
        host_.await_answer(keep.network_id);
        ui_ipc_send_network_op(u_, keep.network_id, 1, 0);
        break;
    case ID_NET_OFFLINE:
        ui_ipc_send_network_op(u_, keep.network_id, 2, 0);
        break;
    case ID_NET_CHAT:
        if (!n)
            break;
        u_.set_unread(*n, false);
        host_.open_network_chat(*n);
        // The tray message is matched by the network's id, so an empty record is enough to build
        // the one to remove.
        u_.tray.remove(tray_msg_from_im(im_record{}, n->id));
        break;
    case ID_NET_LEAVE:
        if (n)
            ui_ipc_send_network_op(u_, n->id, 3, 0);
        break;
    case ID_NET_DELETE:
        if (!n || show_message_box(lng_text(1, IDS_DELETE_NET_CONFIRM, 0), MB_YESNO_EXCLAMATION) != ID_YES)
            break;
        // The model can change while the question is open, so the pointer from before it must not
        // be used; a network that went away meanwhile sends nothing.
        if ((n = find_network())) {
            ui_ipc_send_network_op(u_, n->id, 4, 0);
            host_.refresh_tray_tip();
        }
        break;
    case ID_NET_ACCESS:
        if (!n)
            break;
        host_.open_network_access(n->id);
        host_.refresh_tray_tip();
        break;
    case ID_NET_GW_SETTINGS:
        // The gateway is tested again because it may have gone while the menu was open.
        if (n && n->domain && n->domain->gateway)
            host_.open_gateway_settings(n->domain->name);
        break;
    case ID_NET_TRANSFER: {
        if (!n)
            break;
        const QString q = formatted(lng_format_text(IDS_CONFIRM_TRANSFER), sta_.email);
        // The second lookup runs only after a Yes, and replaces the pointer taken before the
        // question.
        if (show_message_box(q.toStdString(), MB_YESNO_EXCLAMATION) != ID_YES || !(n = find_network()))
            break;
        host_.await_answer({});
        ui_ipc_send_transfer_nw_ownship(u_, n->id);
        host_.refresh_tray_tip();
        break;
    }
    default:
        return false;
    }
    return true;
}

void main_tree_model::peer_command(uint32_t id, const tree_menu_keep& keep)
{
    auto find_network = [this, &keep]() -> win32_network* { return u_.find_network(keep.network_id); };
    auto find_peer = [this, &keep]() -> win32_peer* {
        // A reference to a network or a request has no peer identifier, so the peer commands find
        // null and do nothing.
        if (keep.peer_id.empty())
            return nullptr;
        return u_.find_peer(keep.peer_id);
    };
    win32_network* n = find_network();
    win32_peer* p = find_peer();
    switch (id) {
    case ID_PEER_PING:
        if (p)
            ui_ping_peer(p, false, sta_);
        break;
    case ID_PEER_PINGCLIENTID:
        if (p)
            ui_ping_peer(p, true, sta_);
        break;
    case ID_PEER_BROWSE:
        if (p)
            ui_browse_peer(p, sta_);
        break;
    case ID_PEER_CHAT:
        if (!p)
            break;
        host_.open_peer_chat(*p);
        break;
    case ID_PEER_QUICK_IM:
        // The key is asked for at this moment, since the state known from Qt's last events may be
        // old after the menu. ctrl_held, when set, answers in its place.
        if (p)
            host_.quick_message(*p, ctrl_held ? ctrl_held()
                                              : bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier));
        break;
    case ID_PEER_CUSTOM:
        if (p)
            custom_action(p);
        break;
    case ID_PEER_COPY_ADDR4:
        if (p)
            ui_clipboard_set_text(host_.tree_window(), ip4_to_text(p->vip4_addr));
        break;
    case ID_PEER_COPY_ADDR6:
        if (p)
            ui_clipboard_set_text(host_.tree_window(), ip6_to_text(p->vip6_addr.data()));
        break;
    case ID_PEER_COPY_CLIENTID:
        if (p)
            ui_clipboard_set_text(host_.tree_window(), p->id + ".local");
        break;
    case ID_PEER_EVICT: {
        if (!n || !p || !p->cfg)
            break;
        // With the confirmation switched off, the pointers found above are still good and the
        // message goes out at once. After a question both are looked up again, and the eviction is
        // dropped if either is gone.
        if (cfg_.confirm_evict) {
            const QString q = formatted(lng_format_text(IDS_EVICT_PEER_CONFIRM), ip4_to_text(p->vip4_addr));
            if (show_message_box(q.toStdString(), MB_YESNO_QUESTION) != ID_YES)
                break;
            n = find_network();
            p = find_peer();
            if (!n || !p)
                break;
        }
        ui_ipc_send_del_member(u_, n->id, p->id);
        break;
    }
    case ID_PEER_PROPERTIES:
        if (p)
            host_.open_peer_window(*p);
        break;
    case ID_PEER_DIAGNOSE:
        if (p)
            host_.open_peer_diagnosis(p->id);
        break;
    default:
        break;
    }
}
