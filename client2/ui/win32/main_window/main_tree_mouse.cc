// The main window's tree and the mouse: the hover tip (armed after the
// pointer rests 500 ms), the single click on a row's right-hand zones (the
// expand button, the VPN domain's warning, a peer's problem icon) with
// their balloons, the click on such a balloon, and the double click with
// its default actions.

#include "client2/ui/win32/main_window/main_tree_model.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "client2/ui/win32/main_window/ui_peer_actions.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

#include <QCursor>

namespace {

// Each mask tests its own word: sta_.bits for chat_enabled, a network's perm for PERM_online and
// its bits for NET_active, and a peer's status_bits for the two PEER masks.
constexpr uint32_t chat_enabled = 0x1000;
constexpr uint32_t PERM_online = 0x4;
constexpr uint32_t NET_active = 0x2;
constexpr uint32_t PEER_blocked = 0x4000;
constexpr uint32_t PEER_ip_mismatch = 0x2000000;

// Hover kinds: none, or an item whose tip is wanted.
constexpr int HOVER_tip = 1;

} // namespace

// Only the item's depth and the pointer's x decide whether a tip is wanted; the text is built
// once, when the pointer enters a row, and handed to ArmTreeTip.
void main_tree_model::OnMouseMove(const QPoint& owner_point)
{
    const QPoint pt = tree_.viewport()->mapFrom(host_.tree_window(), owner_point);
    tree_item item = tree_.HitTest(pt);
    bool wanted = false;
    if (item) {
        // Depth tells the kinds apart: without a parent it is a network, one level down a member
        // or join request. Anything deeper gets no tip.
        tree_item parent = tree_.GetParentItem(item);
        if (!parent) {
            auto* n = static_cast<win32_network*>(tree_.GetItemData(item));
            wanted = n && pt.x() < n->tip_limit;
        } else if (!tree_.GetParentItem(parent)) {
            // Leaves out the strip where OnTreeClick looks for the problem icon. With an image 208
            // wide and a viewport of 300 the tip is wanted up to x = 284.
            wanted = pt.x() <= tree_.viewport()->width() - images_.member.width / 13;
        }
    }
    if (!wanted) {
        hover_item_ = nullptr;
        hover_kind_ = 0;
        CancelTreeTip();
        return;
    }
    // Moving on within the row must not restart the timer, so the 500 ms count from entering the
    // row. It also keeps a tip that was shown or cancelled by a click from coming back while the
    // pointer stays there.
    if (item == hover_item_ && hover_kind_ == HOVER_tip)
        return;
    hover_item_ = item;
    hover_kind_ = HOVER_tip;
    CancelTreeTip();
    const QPoint screen = ui_map_to_global(tree_.viewport(), pt);
    ArmTreeTip(TreeItemText(tree_.GetItemData(item)), screen.x(), screen.y());
}

void main_tree_model::ArmTreeTip(const QString& text, int x, int y)
{
    tip_text_ = text;
    tip_point_ = QPoint(x, y);
    tip_armed_ = true;
    host_.set_tree_timer(TIMER_tree_tip, 500);
}

// Killing the timer first makes it fire once per arming. A tick that comes after a cancel finds
// tip_armed_ false and shows nothing.
void main_tree_model::TipTimer()
{
    host_.kill_tree_timer(TIMER_tree_tip);
    if (!tip_armed_)
        return;
    tip_armed_ = false;
    tree_balloon.Show(ui_control_id(&tree_), tip_text_.toStdString(), "", CxBalloon::TTI_NONE, tip_point_);
}

// Covers both stages, a tip on screen and one still waiting. The hover item is left alone, so
// OnMouseMove does not arm the same row again.
void main_tree_model::CancelTreeTip()
{
    if (tree_balloon.shown_id() != 0)
        tree_balloon.Hide();
    if (tip_armed_) {
        host_.kill_tree_timer(TIMER_tree_tip);
        tip_armed_ = false;
    }
}

void main_tree_model::OnTreeClick(const QPoint& pt)
{
    error_balloon.Hide();
    CancelTreeTip();
    // Pending changes can move or delete rows, so they are flushed before the hit test, and no
    // item or node pointer is held across the flush.
    if (ui_model_flush_changes(u_))
        return;
    tree_item item = tree_.HitTest(pt);
    tree_info* ti = tree_.GetItemData(item);
    if (!ti)
        return;
    const int W = tree_.viewport()->width();
    QRect row;
    tree_.GetItemRect(item, row);
    const int mid_y = row.top() + row.height() / 2;
    // The balloon points at the middle of the zone and of the row's height, not at the place
    // clicked.
    auto show_at = [&](const std::string& text, int zone_left, int zone_right) {
        const QPoint at = ui_map_to_global(tree_.viewport(), QPoint((zone_left + zone_right) / 2, mid_y));
        error_balloon.Show(ui_control_id(&tree_), text, lng_text(1, IDS_TREE_WARN_TITLE, 0), CxBalloon::TTI_WARNING, at);
    };
    if (ti->node_type() == NT_network) {
        auto* n = static_cast<win32_network*>(ti);
        // With an image 160 wide, w is 16; in a viewport of 300 the expand button takes x 285 to
        // 299 and the warning 268 to 284.
        const int w = images_.network.width / 10;
        if (pt.x() > W - w && pt.x() < W) {
            ToggleNetworkExpanded(n);
        } else if (pt.x() >= W - 2 * w && pt.x() <= W - w && n->domain && n->domain->status != 0) {
            const uint32_t text = tree_domain_error_text(n->domain->status);
            if (text) {
                // A domain warning concerns no peer; the empty subject makes OnBalloonClick do
                // nothing.
                balloon_subject.clear();
                show_at(lng_text(1, text, 0), W - 2 * w, W - w);
            }
        }
    } else if (ti->node_type() == NT_member) {
        auto* m = static_cast<win32_member*>(ti);
        const int w13 = images_.member.width / 13;
        if (pt.x() >= W - w13 && pt.x() <= W && m->p && tree_peer_problem(m->p)) {
            // The id is kept, not the pointer, because the peer may leave while the balloon is up;
            // OnBalloonClick looks it up again.
            balloon_subject = m->p->id;
            show_at(lng_text(1, IDS_TREE_WARN_MSG, 0), W - w13, W);
        }
    }
}

void main_tree_model::OnBalloonClick()
{
    if (balloon_subject.empty())
        return;
    auto* found = u_.find_peer(balloon_subject);
    if (found)
        host_.open_peer_window(*found);
}

void main_tree_model::OnTreeDblClick(const QPoint& pt)
{
    error_balloon.Hide();
    if (ui_model_flush_changes(u_))
        return;
    tree_info* ti = tree_.GetItemData(tree_.HitTest(pt));
    if (!ti)
        return;
    const bool chat = sta_.bits & chat_enabled;
    if (ti->node_type() == NT_network) {
        auto* n = static_cast<win32_network*>(ti);
        // An unread network uses up the double click even with chat disabled, so it never goes
        // online or offline by it. An unread peer without chat falls through to the configured
        // action instead.
        if (n->unread) {
            if (chat) {
                u_.set_unread(*n, false);
                host_.open_network_chat(*n);
                u_.tray.remove(tray_msg_from_im(im_record{}, n->id));
            }
            return;
        }
        // A network without a domain passes the last test, as vpn_domain_busy gives false for
        // null.
        if (sta_.state != STATE_online || !(n->perm & PERM_online) || !(n->bits & NET_active) ||
            vpn_domain_busy(n->domain))
            return;
        if (n->online)
            ui_ipc_send_network_op(u_, n->id, 2, 0);
        else {
            // Only operation 1, sent for a network that is not online, is registered as awaiting
            // an answer; operation 2 is just sent.
            host_.await_answer(n->id);
            ui_ipc_send_network_op(u_, n->id, 1, 0);
        }
        return;
    }
    if (ti->node_type() != NT_member)
        return;
    win32_peer* p = static_cast<win32_member*>(ti)->p;
    if (!p)
        return;
    if (p->unread && chat) {
        host_.open_peer_chat(*p);
        return;
    }
    switch (cfg_.dbl_click) {
    case 1:
        ui_ping_peer(p, false, sta_);
        break;
    case 2:
        if (chat)
            host_.open_peer_chat(*p);
        break;
    case 3:
        ui_browse_peer(p, sta_);
        break;
    case 4:
        // The mismatch bit stops the command only while the tunnel has links; a blocked peer or a
        // state below 4 stops it regardless.
        if (p->state >= 4 && !(p->status_bits & PEER_blocked) &&
            !((p->status_bits & PEER_ip_mismatch) && !p->tunnel.links.empty()))
            custom_action(p);
        break;
    case 5:
        host_.quick_message(*p, false);
        break;
    default:
        break;
    }
}

void main_tree_model::custom_action(win32_peer* p)
{
    if (cfg_.cust_act_cmd.empty())
        return;
    const QString cmd = QString::fromStdU16String(cfg_.cust_act_cmd);
    // Each word of the template is one argument: a nickname can neither add
    // nor split one, and no shell reads the result.
    ui_create_process(lbl_command_argv(cmd.toStdString(), p, cfg_.stats_win));
}
