// The main window's network tree, its content: the join-request children
// that follow a network's record, hiding and showing offline members, the
// members' labels and presence lines, the images and hover texts asked for
// on demand, and the two repaint drivers (the blink pass and the busy VPN
// domains).

#include "client2/ui/win32/main_window/main_tree_model.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/main_window/status_texts.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/link_paint_hold.h"
#include "client2/ui/win32/main_window/main_tree_host.h"
#include "client2/ui/win32/main_window/tree_order.h"
#include "client2/ui/win32/main_window/tree_row_delegate.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "common/msec.h"

namespace {

// The number of tree changes in one pass from which drawing waits for its
// end.
constexpr int freeze_after = 50;

// The height of a presence line under a member.
constexpr int presence_line_height = 18;

constexpr uint32_t PEER_connected = 2; // peer states from here on use the connected label

// Which template a peer's label was last rendered from, in its label word.
enum : uint32_t {
    LABEL_global_conn = 1,
    LABEL_global_disc = 2,
    LABEL_own_conn = 3,
    LABEL_own_disc = 4,
};

} // namespace

// Only keeps the references, so the five objects must outlive the model. Init connects it to the
// tree.
main_tree_model::main_tree_model(ui& u, win32_config& cfg, win32_state& sta, CxTreeCtrl& tree, main_tree_host& host)
    : u_(u), cfg_(cfg), sta_(sta), tree_(tree), host_(host)
{
}

// The connections have the window as their context, so Qt would keep them after the model is gone
// and call into it; they are cut by hand. image_of holds the same pointer and is cleared for the
// same reason. The request nodes were allocated by SyncPendingNodes and are freed here with their
// rows.
main_tree_model::~main_tree_model()
{
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
    tree_.tree_model().image_of = nullptr;
    for (tree_item net = tree_.GetRootItem(); net; net = tree_.GetNextSiblingItem(net))
        free_pending_nodes(net);
}

void main_tree_model::Init(const CxTreeLook& look)
{
    images_.network.Load(look.network_strip);
    images_.member.Load(look.member_strip);
    images_.spinner.Load(look.spinner_strip);
    images_.spare.Load(look.spare_image);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            images_.rows[i][j].Load(look.row_bands[i][j]);

    QWidget* window = host_.tree_window();
    error_balloon.Create(window);
    tree_.setItemDelegate(new tree_row_delegate(&tree_, [this](QPainter& p, const QRect& row, const QModelIndex& i,
                                                               bool selected) { DrawTreeRow(p, row, i, selected); }));
    tree_.tree_model().image_of = [this](const tree_info* node) { return TreeImageIndex(node); };
    tree_.viewport()->setCursor(Qt::ArrowCursor);
    // Each connection is kept because the destructor has to cut it.
    connections_.push_back(
        QObject::connect(&tree_, &CxTreeCtrl::mouse_moved, window, [this](const QPoint& pt) { OnMouseMove(pt); }));
    connections_.push_back(QObject::connect(&tree_, &CxTreeCtrl::mouse_left, window, [this] {
        hover_item_ = nullptr;
        hover_kind_ = 0;
        CancelTreeTip();
    }));
    connections_.push_back(
        QObject::connect(&tree_, &CxTreeCtrl::clicked_at, window, [this](const QPoint& pt) { OnTreeClick(pt); }));
    connections_.push_back(QObject::connect(&tree_, &CxTreeCtrl::double_clicked_at, window,
                                            [this](const QPoint& pt) { OnTreeDblClick(pt); }));
    connections_.push_back(QObject::connect(&tree_, &CxTreeCtrl::right_clicked_at, window,
                                            [this](const QPoint& pt) { OnTreeContextMenu(pt); }));
    tree_balloon.Create(window);
}

// tree_clock, when set, takes the place of the system's clock. The time is cut to 32 bits and so
// wraps.
int main_tree_model::TreeImageIndex(const tree_info* node) const
{
    const uint32_t now = tree_clock ? tree_clock() : uint32_t(msec_now());
    return tree_image_index(node, host_.tree_blink(), now, cfg_.username);
}

QString main_tree_model::TreeItemText(const tree_info* node) const { return tree_item_text(u_, cfg_, node); }

// Callers count a change before they make it. The test is for equality, so drawing is stopped once
// in a pass: 49 changes are drawn as usual, and the 50th is the first made with drawing off.
void main_tree_model::count_tree_op(int& count)
{
    if (++count == freeze_after) {
        tree_.setUpdatesEnabled(false);
        tree_frozen_ = true;
        ++tree_freezes_;
    }
}

// Every pass that counts must end here with the same counter, or a tree that was frozen stays so.
// A short pass changes nothing.
void main_tree_model::end_tree_pass(int count)
{
    if (count >= freeze_after && tree_frozen_) {
        tree_frozen_ = false;
        tree_.setUpdatesEnabled(true);
    }
}

// The network must have its row already, as the new one goes under it. The position starts as last
// and the search may put an earlier one in its place.
tree_item main_tree_model::insert_member_item(win32_member* m)
{
    tree_item after = tree_item_last;
    tree_find_insert_pos(tree_, m, after);
    const CxTreeLook& look = host_.tree_skin()->main_look.tree_look;
    tree_item item = tree_.InsertItem(peer_label_text(cfg_, m->p), m, look.child_row_height,
                                      static_cast<tree_item>(m->n->item), after);
    u_.set_tree_item(*m, item);
    return item;
}

// The member's item is cleared with the row, since a null item is how the other methods know that
// it is not shown.
void main_tree_model::delete_member_item(win32_member* m)
{
    auto* item = static_cast<tree_item>(m->item);
    if (!item)
        return;
    tree_.DeleteItem(item);
    u_.set_tree_item(*m, nullptr);
}

void main_tree_model::invalidate_row(tree_item item)
{
    QRect r;
    if (tree_.GetItemRect(item, r))
        tree_.viewport()->update(r);
}

// Merges two sorted runs, the wanted identifiers and the request rows, and touches only what
// differs. With requests a, c and rows a, b: a is kept, b is deleted as it is not wanted, and c is
// inserted after a. The request rows must come before the member rows, because the first child of
// another type ends the run.
void main_tree_model::SyncPendingNodes(win32_network* n)
{
    auto* parent = static_cast<tree_item>(n ? n->item : nullptr);
    if (!parent)
        return;
    const CxTreeLook& look = host_.tree_skin()->main_look.tree_look;
    auto want = n->join_requests.begin();
    tree_item prev = tree_item_first;
    tree_item child = tree_.GetChildItem(parent);
    auto pending_of = [this](tree_item c) -> pending_member* {
        tree_info* t = c ? tree_.GetItemData(c) : nullptr;
        return t && t->node_type() == NT_pending ? static_cast<pending_member*>(t) : nullptr;
    };
    pending_member* have = pending_of(child);
    while (want != n->join_requests.end() || have) {
        // The wanted identifier is missing if it sorts before the row at hand or the rows have run
        // out. child stays where it is, as the row at hand has yet to be compared with the next
        // identifier.
        if (want != n->join_requests.end() && (!have || *want < have->id)) {
            auto node = std::make_unique<pending_member>();
            node->network = n;
            node->id = *want;
            tree_item item = tree_.InsertItem(QString::fromUtf8(*want), node.get(), look.child_row_height, parent,
                                              prev);
            u_.set_tree_item(*node, item);
            (void)node.release(); // freed with its item
            // A network without children has nothing to open, so its remembered open state is
            // applied again once a row exists.
            if (n->sta && n->sta->expanded)
                tree_.Expand(parent, tree_expand::expand);
            prev = item;
            ++want;
        } else if (want != n->join_requests.end() && *want == have->id) {
            prev = static_cast<tree_item>(have->item);
            ++want;
            child = tree_.GetNextSiblingItem(child);
            have = pending_of(child);
        } else {
            // The next sibling is read first, as the deleted item can't lead to it. The row goes
            // before its node, so the tree never holds a pointer to a freed one.
            tree_item next = tree_.GetNextSiblingItem(child);
            tree_.DeleteItem(child);
            delete have;
            child = next;
            have = pending_of(child);
        }
    }
}

// Looks at all the children, not just the leading run, and frees the request nodes; member rows
// are left alone.
void main_tree_model::free_pending_nodes(tree_item network_item)
{
    tree_item child = tree_.GetChildItem(network_item);
    while (child) {
        tree_item next = tree_.GetNextSiblingItem(child);
        tree_info* t = tree_.GetItemData(child);
        if (t && t->node_type() == NT_pending) {
            tree_.DeleteItem(child);
            delete static_cast<pending_member*>(t);
        }
        child = next;
    }
}

// Waiting changes are applied first, so that the walk works on the current members and rows.
void main_tree_model::ShowOfflineMembers(bool show)
{
    ui_model_flush_changes(u_);
    int count = 0;
    std::vector<tree_item> expand;
    u_.for_each_network([&](win32_network& n) {
        auto* parent = static_cast<tree_item>(n.item);
        for (auto& [pid, m] : n.members) {
            if (m->online)
                continue;
            if (!show) {
                auto* item = static_cast<tree_item>(m->item);
                if (!item)
                    continue;
                // A presence line is removed with its member and counts as a change of its own: 25
                // offline members with such lines make 50 and stop the drawing.
                if (tree_.GetChildItem(item))
                    count_tree_op(count);
                count_tree_op(count);
                delete_member_item(m.get());
            } else if (!m->item && parent && m->p) {
                // Asked before the insertion, while the network is still childless, so each one is
                // noted once. The opening waits until the rows are in.
                if (!tree_.ItemHasChildren(parent) && n.sta && n.sta->expanded)
                    expand.push_back(parent);
                count_tree_op(count);
                insert_member_item(m.get());
                UpdateMemberStatusItem(m.get());
            }
        }
    });
    // Done before the pass ends, so that a frozen tree is drawn once, with the networks already
    // open.
    for (tree_item item : expand)
        tree_.Expand(item, tree_expand::expand);
    end_tree_pass(count);
}

// kind names the sort of information that changed. The label is made anew if it is forced, if the
// template in use is another one, or if that template shows this kind; other changes cost nothing.
void main_tree_model::RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force)
{
    if (!p)
        return;
    const bool own = p->cfg && p->cfg->label_type != 0;
    const peer_cfg& labels = own ? *p->cfg : cfg_.label_defaults;
    const bool conn = p->state >= PEER_connected;
    const lbl_list& items = conn ? labels.conn_items : labels.disc_items;
    // A peer on the global labels that goes from state 1 to 2 moves from word 2 to word 1, which
    // differs from the stored one and renders the label whatever the kind.
    const uint32_t which = own ? (conn ? LABEL_own_conn : LABEL_own_disc) : (conn ? LABEL_global_conn : LABEL_global_disc);
    if (!force && which == p->label_word && !lbl_uses(items, uint8_t(kind)))
        return;
    u_.set_label_word(*p, which);
    QString text;
    bool rendered = false;
    for (auto& [nid, m] : p->members) {
        auto* item = static_cast<tree_item>(m ? m->item : nullptr);
        if (!item)
            continue;
        // The text is the same in each network, so it is rendered at the first row found and
        // reused. A peer without rows renders nothing.
        if (!rendered) {
            text = peer_label_text(cfg_, p);
            u_.set_display_text(*p, text.toStdString());
            rendered = true;
        }
        tree_.SetItemText(item, text);
    }
}

void main_tree_model::UpdateMemberStatusItem(win32_member* m)
{
    if (UpdateMemberStatusLine(m))
        host_.refresh_tray_tip();
}

// Brings the line under a member in step with the settings and the peer: an empty text removes it,
// a new one adds it, otherwise it is rewritten. The result is true for any member that has a row,
// even if its line stays the same.
bool main_tree_model::UpdateMemberStatusLine(win32_member* m)
{
    if (!m || !m->item)
        return false;
    auto* item = static_cast<tree_item>(m->item);
    std::string text;
    if (cfg_.presence && cfg_.status_peer && m->p)
        text = peer_presence_text(*m->p);
    tree_item sub = tree_.GetChildItem(item);
    if (text.empty()) {
        if (sub)
            tree_.DeleteItem(sub);
    } else if (!sub) {
        // The line carries no node, so code that walks the rows has to expect null data, as
        // BlinkTree does. The member is opened, or its line would stay hidden.
        tree_.InsertItem(QString::fromStdString(text), nullptr, presence_line_height, item, tree_item_last);
        tree_.Expand(item, tree_expand::expand);
    } else
        tree_.SetItemText(sub, QString::fromStdString(text));
    return true;
}

void main_tree_model::UpdatePeerItems(win32_peer* p)
{
    if (!p)
        return;
    for (auto& [network_id, m] : p->members)
        UpdateMemberStatusItem(m);
    host_.refresh_tray_tip();
}

void main_tree_model::ToggleNetworkExpanded(win32_network* n)
{
    if (!n || !n->sta)
        return;
    auto* item = static_cast<tree_item>(n->item);
    // The tree and the remembered flag both follow from the old value, so the flag is turned over
    // only afterwards.
    tree_.Expand(item, n->sta->expanded ? tree_expand::collapse : tree_expand::expand);
    tree_.viewport()->update();
    u_.set_expanded(*n, !n->sta->expanded);
    sta_.changed = true;
}

void main_tree_model::BlinkTree()
{
    // Only the rows on screen can show a blink: walk those, from the first
    // one at the viewport's top, so that a long tree costs no more than a
    // short one.
    cx_tree_model& model = tree_.tree_model();
    QWidget* vp = tree_.viewport();
    const uint32_t blink = host_.tree_blink();
    for (QModelIndex i = tree_.indexAt(QPoint(0, 0)); i.isValid(); i = tree_.indexBelow(i)) {
        const QRect r = tree_.visualRect(i);
        if (r.top() >= vp->height())
            break;
        tree_item item = model.item_of(i);
        tree_info* t = tree_.GetItemData(item);
        if (!t)
            continue;
        bool blinks = false;
        switch (t->node_type()) {
        case NT_pending:
            // Request rows are repainted on even counts only: at 6 but not at 7.
            blinks = !(blink & 1);
            break;
        case NT_member: {
            const win32_peer* p = static_cast<win32_member*>(t)->p;
            blinks = p && (p->state == 2 || p->state == 4 || p->state == 5 || p->unread);
            break;
        }
        case NT_network: {
            const auto* n = static_cast<win32_network*>(t);
            blinks = n->unread || (n->bits & 0x2);
            break;
        }
        default:
            break;
        }
        // Repaints the full width, since the rectangle Qt gives for a row leaves out its
        // indentation.
        if (blinks)
            vp->update(QRect(0, r.top(), vp->width(), r.height()));
    }
}

void main_tree_model::SetDomainBusy(ui_domain* d, bool busy)
{
    if (!d)
        return;
    // One timer serves all the busy domains: the first one starts it and the last one to finish
    // stops it. Clearing a domain that was not in the set leaves the timer alone.
    if (busy) {
        if (animated_domains_.empty())
            host_.set_tree_timer(TIMER_animation, 80);
        animated_domains_.insert(d);
    } else if (animated_domains_.erase(d) && animated_domains_.empty())
        host_.kill_tree_timer(TIMER_animation);
    // Done for both directions: once the timer has stopped, no tick would repaint the row without
    // its animation.
    auto* found = u_.find_network(d->network);
    if (found && found->item)
        invalidate_row(static_cast<tree_item>(found->item));
}

void main_tree_model::AnimationTick()
{
    ++animation_frame_;
    // The rows at the root must all be networks, as their data is cast without a look at the type.
    // Which of them to repaint is read from the domain itself, not from the set that drives the
    // timer.
    for (tree_item net = tree_.GetRootItem(); net; net = tree_.GetNextSiblingItem(net)) {
        auto* n = static_cast<win32_network*>(tree_.GetItemData(net));
        if (n && vpn_domain_busy(n->domain))
            invalidate_row(net);
    }
}
