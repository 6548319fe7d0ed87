// The tree's pass over one delivery of the model's change list: the items
// inserted, deleted, re-labelled, re-sorted and repainted one by one, the
// queued chat messages asked for, the host told of each change for its
// other windows, then of the pass's end (menus, page, tray tip). The
// requests that the pass sends wait in the engine link until the tree has
// painted it.

#include "client2/ui/win32/main_window/main_tree_model.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/link_paint_hold.h"
#include "client2/ui/win32/main_window/tree_order.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <set>


struct main_tree_model::pass {
    std::vector<win32_network*> expand;
    std::vector<tree_info*> repaint;
    std::set<tree_info*> repaint_seen;
    int count = 0;
    bool networks_changed = false;

    void add_repaint(tree_info* node)
    {
        if (node->item && repaint_seen.insert(node).second)
            repaint.push_back(node);
    }
};

void main_tree_model::ApplyChanges(const std::vector<model_change>& list)
{
    // The requests of the pass (one per new peer) leave once it is painted.
    if (!link_hold_)
        link_hold_ = std::make_unique<link_paint_hold>(u_.link, *tree_.viewport());
    link_hold_->hold();
    pass ps;
    for (const model_change& c : list) {
        switch (c.kind()) {
        case MC_member: {
            win32_member* m = c.member;
            if (ASSERT(m))
                apply_member_change(ps, *m, c.op());
            break;
        }
        case MC_peer: {
            win32_peer* p = c.peer;
            if (ASSERT(p))
                apply_peer_change(ps, *p, c.op());
            break;
        }
        case MC_network: {
            win32_network* n = c.network;
            if (ASSERT(n))
                apply_network_change(ps, *n, c.op());
            break;
        }
        default:
            break;
        }
    }
    for (win32_network* n : ps.expand)
        if (n->item)
            tree_.Expand(static_cast<tree_item>(n->item), tree_expand::expand);
    for (tree_info* node : ps.repaint)
        if (node->item)
            invalidate_row(static_cast<tree_item>(node->item));
    host_.tree_pass_done(ps.networks_changed);
    end_tree_pass(ps.count);
}

void main_tree_model::apply_member_change(pass& ps, win32_member& m, uint8_t op)
{
    // With offline members hidden, a member going on or off line comes or
    // goes as an item.
    uint8_t tree_op = op;
    if (op == MC_update && cfg_.hide_offlines) {
        if (m.online && !m.item)
            tree_op = MC_add;
        else if (!m.online && m.item)
            tree_op = MC_delete;
    }
    if (tree_op == MC_add) {
        if ((!cfg_.hide_offlines || m.online) && m.n && m.n->item && m.p && !m.item) {
            auto* parent = static_cast<tree_item>(m.n->item);
            if (m.n->sta && m.n->sta->expanded && !tree_.ItemHasChildren(parent))
                ps.expand.push_back(m.n);
            count_tree_op(ps.count);
            insert_member_item(&m);
            UpdateMemberStatusLine(&m);
        }
    } else if (tree_op == MC_update) {
        ps.add_repaint(&m);
        UpdateMemberStatusLine(&m);
        // Going on or off line can move the peer between its connected
        // and disconnected label.
        RefreshPeerLabel(m.p, 0, false);
    } else if (tree_op == MC_delete && m.item) {
        if (tree_.GetChildItem(static_cast<tree_item>(m.item)))
            count_tree_op(ps.count);
        count_tree_op(ps.count);
        delete_member_item(&m);
    }
}

void main_tree_model::apply_peer_change(pass& ps, win32_peer& p, uint8_t op)
{
    if (op == MC_add) {
        u_.set_sort_key(p, peer_sort_text(p));
        ui_request_stats_peer(u_, p, host_.peer_window_open(p.id));
    } else if (op == MC_update) {
        std::u16string key = peer_sort_text(p);
        const bool resort = key != p.sort_key;
        if (resort)
            u_.set_sort_key(p, std::move(key));
        for (auto& [nid, m] : p.members) {
            if (!m || !m->item)
                continue;
            if (resort && m->n && m->n->item)
                tree_.SortChildren(static_cast<tree_item>(m->n->item), tree_compare_children);
            ps.add_repaint(m);
        }
        RefreshPeerLabel(&p, LBL_ident, false);
        UpdatePeerItems(&p);
    }
}

void main_tree_model::apply_network_change(pass& ps, win32_network& n, uint8_t op)
{
    switch (op) {
    case MC_add: {
        if (n.item)
            return;
        const CxTreeLook& look = host_.tree_skin()->main_look.tree_look;
        u_.set_sort_key(n, network_sort_text(n));
        u_.set_display_text(n, network_item_text(n).toStdString());
        tree_item after = tree_item_first;
        tree_find_network_pos(tree_, &n, after);
        count_tree_op(ps.count);
        u_.set_tree_item(n, tree_.InsertItem(network_item_text(n), &n, look.network_row_height, nullptr, after, true));
        ps.networks_changed = true;
        SyncPendingNodes(&n);
        return;
    }
    case MC_update: {
        std::u16string key = network_sort_text(n);
        if (key != n.sort_key && n.item) {
            u_.set_sort_key(n, std::move(key));
            u_.set_display_text(n, network_item_text(n).toStdString());
            tree_.SetItemText(static_cast<tree_item>(n.item), network_item_text(n));
            tree_.SortChildren(nullptr, tree_compare_roots);
        }
        SyncPendingNodes(&n);
        ps.add_repaint(&n);
        // The network going on or off line moves its members' peers
        // between their connected and disconnected labels.
        for (auto& [pid, m] : n.members)
            if (m)
                RefreshPeerLabel(m->p, 0, false);
        return;
    }
    case MC_delete: {
        auto* item = static_cast<tree_item>(n.item);
        if (item)
            free_pending_nodes(item);
        if (item) {
            // Members still listed lose their items with the network's.
            for (auto& [pid, m] : n.members)
                u_.set_tree_item(*m, nullptr);
            count_tree_op(ps.count);
            tree_.DeleteItem(item);
            u_.set_tree_item(n, nullptr);
            ps.networks_changed = true;
        }
        return;
    }
    default:
        return;
    }
}
