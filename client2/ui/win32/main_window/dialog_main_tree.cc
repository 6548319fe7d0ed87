// The main window's network tree, its content: the join-request children
// that follow a network's record, hiding and showing offline members, the
// members' labels, the images and hover texts asked for on demand, and the
// two repaint drivers (the blink pass and the busy VPN domains).

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/tree_order.h"
#include "client2/ui/win32/main_window/tree_row_delegate.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "common/msec.h"

namespace {

// The number of tree changes in one pass from which drawing waits for its
// end.
constexpr int freeze_after = 50;

constexpr uint32_t PEER_connected = 2;

// Which template a peer's label was last rendered from, in its label word.
enum : uint32_t {
    LABEL_global_conn = 1,
    LABEL_global_disc = 2,
    LABEL_own_conn = 3,
    LABEL_own_disc = 4,
};

} // namespace

bool vpn_domain_busy(const ui_domain* d)
{
    if (!d)
        return false;
    switch (d->kind) {
    case 1: // creating
    case 2: // bridging
    case 3: // deleting
    case 6: // disabling
    case 8: // opening
    case 9: // setting up
        return true;
    default:
        return false;
    }
}

void CDialogMain::init_tree()
{
    tree_->setItemDelegate(new tree_row_delegate(tree_, [this](QPainter& p, const QRect& row, const QModelIndex& i,
                                                               bool selected) { DrawTreeRow(p, row, i, selected); }));
    tree_->tree_model().image_of = [this](const tree_info* node) { return TreeImageIndex(node); };
    tree_->viewport()->setCursor(Qt::ArrowCursor);
    QObject::connect(tree_, &CxTreeCtrl::mouse_moved, this, [this](const QPoint& pt) { OnMouseMove(pt); });
    QObject::connect(tree_, &CxTreeCtrl::mouse_left, this, [this] {
        hover_item_ = nullptr;
        hover_kind_ = 0;
        CancelTreeTip();
    });
    QObject::connect(tree_, &CxTreeCtrl::clicked_at, this, [this](const QPoint& pt) { OnTreeClick(pt); });
    QObject::connect(tree_, &CxTreeCtrl::double_clicked_at, this, [this](const QPoint& pt) { OnTreeDblClick(pt); });
    QObject::connect(tree_, &CxTreeCtrl::right_clicked_at, this, [this](const QPoint& pt) { OnTreeContextMenu(pt); });
}

void CDialogMain::free_tree()
{
    for (tree_item net = tree_->GetRootItem(); net; net = tree_->GetNextSiblingItem(net))
        free_pending_nodes(net);
}

int CDialogMain::TreeImageIndex(const tree_info* node) const
{
    const uint32_t now = tree_clock ? tree_clock() : uint32_t(msec_now());
    return tree_image_index(node, blink_counter_, now, cfg_.username);
}

QString CDialogMain::TreeItemText(const tree_info* node) const { return tree_item_text(u_, cfg_, node); }

void CDialogMain::count_tree_op(int& count)
{
    if (++count == freeze_after) {
        tree_->setUpdatesEnabled(false);
        tree_frozen_ = true;
        ++tree_freezes_;
    }
}

void CDialogMain::end_tree_pass(int count)
{
    if (count >= freeze_after && tree_frozen_) {
        tree_frozen_ = false;
        tree_->setUpdatesEnabled(true);
    }
}

tree_item CDialogMain::insert_member_item(win32_member* m)
{
    tree_item after = tree_item_last;
    tree_find_insert_pos(*tree_, m, after);
    const CxTreeLook& look = skin()->main_look.tree_look;
    tree_item item = tree_->InsertItem(peer_label_text(cfg_, m->p), m, look.child_row_height,
                                       static_cast<tree_item>(m->n->item), after);
    m->item = item;
    return item;
}

void CDialogMain::delete_member_item(win32_member* m)
{
    auto* item = static_cast<tree_item>(m->item);
    if (!item)
        return;
    tree_->DeleteItem(item);
    m->item = nullptr;
}

void CDialogMain::invalidate_row(tree_item item)
{
    QRect r;
    if (tree_->GetItemRect(item, r))
        tree_->viewport()->update(r);
}

void CDialogMain::SyncPendingNodes(win32_network* n)
{
    auto* parent = static_cast<tree_item>(n ? n->item : nullptr);
    if (!parent)
        return;
    const CxTreeLook& look = skin()->main_look.tree_look;
    auto want = n->join_requests.begin();
    tree_item prev = tree_item_first;
    tree_item child = tree_->GetChildItem(parent);
    auto pending_of = [this](tree_item c) -> pending_member* {
        tree_info* t = c ? tree_->GetItemData(c) : nullptr;
        return t && t->node_type() == NT_pending ? static_cast<pending_member*>(t) : nullptr;
    };
    pending_member* have = pending_of(child);
    while (want != n->join_requests.end() || have) {
        if (want != n->join_requests.end() && (!have || *want < have->id)) {
            auto node = std::make_unique<pending_member>();
            node->network = n;
            node->id = *want;
            tree_item item = tree_->InsertItem(QString::fromUtf8(*want), node.get(), look.child_row_height, parent,
                                               prev);
            node->item = item;
            (void)node.release(); // freed with its item
            if (n->sta && n->sta->expanded)
                tree_->Expand(parent, tree_expand::expand);
            prev = item;
            ++want;
        } else if (want != n->join_requests.end() && *want == have->id) {
            prev = static_cast<tree_item>(have->item);
            ++want;
            child = tree_->GetNextSiblingItem(child);
            have = pending_of(child);
        } else {
            tree_item next = tree_->GetNextSiblingItem(child);
            tree_->DeleteItem(child);
            delete have;
            child = next;
            have = pending_of(child);
        }
    }
}

void CDialogMain::free_pending_nodes(tree_item network_item)
{
    tree_item child = tree_->GetChildItem(network_item);
    while (child) {
        tree_item next = tree_->GetNextSiblingItem(child);
        tree_info* t = tree_->GetItemData(child);
        if (t && t->node_type() == NT_pending) {
            tree_->DeleteItem(child);
            delete static_cast<pending_member*>(t);
        }
        child = next;
    }
}

void CDialogMain::ShowOfflineMembers(bool show)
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
                if (tree_->GetChildItem(item))
                    count_tree_op(count);
                count_tree_op(count);
                delete_member_item(m.get());
            } else if (!m->item && parent && m->p) {
                if (!tree_->ItemHasChildren(parent) && n.sta && n.sta->expanded)
                    expand.push_back(parent);
                count_tree_op(count);
                insert_member_item(m.get());
                UpdateMemberStatusItem(m.get());
            }
        }
    });
    for (tree_item item : expand)
        tree_->Expand(item, tree_expand::expand);
    end_tree_pass(count);
}

void CDialogMain::RefreshPeerLabel(win32_peer* p, uint32_t kind, bool force)
{
    if (!p)
        return;
    const bool own = p->cfg && p->cfg->label_type != 0;
    const peer_cfg& labels = own ? *p->cfg : cfg_.label_defaults;
    const bool conn = p->state >= PEER_connected;
    const lbl_list& items = conn ? labels.conn_items : labels.disc_items;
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
        if (!rendered) {
            text = peer_label_text(cfg_, p);
            p->display_text = text.toStdString();
            rendered = true;
        }
        tree_->SetItemText(item, text);
    }
}

void CDialogMain::BlinkTree()
{
    // Only the rows on screen can show a blink: walk those, from the first
    // one at the viewport's top, so that a long tree costs no more than a
    // short one.
    cx_tree_model& model = tree_->tree_model();
    QWidget* vp = tree_->viewport();
    for (QModelIndex i = tree_->indexAt(QPoint(0, 0)); i.isValid(); i = tree_->indexBelow(i)) {
        const QRect r = tree_->visualRect(i);
        if (r.top() >= vp->height())
            break;
        tree_item item = model.item_of(i);
        tree_info* t = tree_->GetItemData(item);
        if (!t)
            continue;
        bool blinks = false;
        switch (t->node_type()) {
        case NT_pending:
            blinks = !(blink_counter_ & 1);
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
        if (blinks)
            vp->update(QRect(0, r.top(), vp->width(), r.height()));
    }
}

void CDialogMain::SetDomainBusy(ui_domain* d, bool busy)
{
    if (!d)
        return;
    if (busy) {
        if (animated_domains_.empty())
            SetTimer(TIMER_animation, 80);
        animated_domains_.insert(d);
    } else if (animated_domains_.erase(d) && animated_domains_.empty())
        KillTimer(TIMER_animation);
    auto* found = u_.find_network(d->network);
    if (found && found->item)
        invalidate_row(static_cast<tree_item>(found->item));
}

void CDialogMain::animation_tick()
{
    ++animation_frame_;
    for (tree_item net = tree_->GetRootItem(); net; net = tree_->GetNextSiblingItem(net)) {
        auto* n = static_cast<win32_network*>(tree_->GetItemData(net));
        if (n && vpn_domain_busy(n->domain))
            invalidate_row(net);
    }
}

void CDialogMain::on_ev_set_domain(ui_domain* d, bool) { SetDomainBusy(d, vpn_domain_busy(d)); }

void CDialogMain::on_ev_del_domain(ui_domain* d) { SetDomainBusy(d, false); }
