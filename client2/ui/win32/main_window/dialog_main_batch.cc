// The main window's pass over one delivery of the model's change list: the
// tree's items inserted, deleted, re-labelled, re-sorted and repainted one
// by one, the queued chat messages asked for, then the menus, the page and
// the tray tip (the chat and peer windows hear the list themselves). The
// requests that the pass sends wait in the engine link until the tree has
// painted it.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/tree_order.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <set>

namespace {

// The engine's count of queued chat messages, which the model's own
// unread flags hide.
uint32_t queued(const win32_peer& p) { return static_cast<const shared_peer&>(p).unread; }
uint32_t queued(const win32_network& n) { return static_cast<const shared_network&>(n).unread; }

} // namespace

void CDialogMain::on_model_changed(const std::vector<model_change>& list) { ApplyChanges(list); }

void CDialogMain::on_peer_stats(win32_peer* p) { RefreshPeerLabel(p, LBL_stats, false); }

void CDialogMain::ApplyChanges(const std::vector<model_change>& list)
{
    // The requests of the pass (one per new peer) leave once it is painted.
    if (!link_hold_)
        link_hold_ = std::make_unique<link_paint_hold>(u_.link, *tree_->viewport());
    // The hold object is made on the first pass and reused afterwards, but hold() has to be called
    // anew each time, and before the loop, since the dequeue and stats requests are sent from
    // inside it.
    link_hold_->hold();
    const CxTreeLook& look = skin()->main_look.tree_look;
    // Kept by node, not by item: an item may go later in the pass, and a
    // node's item handle is cleared when it does.
    std::vector<win32_network*> expand;
    std::vector<tree_info*> repaint;
    // The vector keeps the order of first mention and the set drops repeats: a member named by its
    // own change and again through its peer's change is repainted once.
    std::set<tree_info*> repaint_seen;
    auto add_repaint = [&](tree_info* node) {
        if (node->item && repaint_seen.insert(node).second)
            repaint.push_back(node);
    };
    // Counts the row inserts and deletes of this pass; sorts, label changes and repaints are not
    // counted. The total goes to end_tree_pass.
    int count = 0;
    bool networks_changed = false;

    // Rows are inserted, deleted and sorted right here, entry by entry, so a later entry finds the
    // tree as the earlier ones left it. Expansions and repaints are just collected and run after
    // the loop.
    for (const model_change& c : list) {
        switch (c.kind()) {
        case MC_member: {
            win32_member* m = c.member;
            if (!ASSERT(m))
                break;
            uint8_t op = c.op();
            // With offline members hidden, an update can mean that a row must come or go. A member
            // that went offline and still has a row is handled as MC_delete: the row goes, though
            // the member stays in the model.
            if (op == MC_update && cfg_.hide_offlines) {
                if (m->online && !m->item)
                    op = MC_add;
                else if (!m->online && m->item)
                    op = MC_delete;
            }
            if (op == MC_add) {
                // A member row needs its network's row as parent, and m->item must still be null,
                // or a repeated add would give the member a second row.
                if ((!cfg_.hide_offlines || m->online) && m->n && m->n->item && m->p && !m->item) {
                    auto* parent = static_cast<tree_item>(m->n->item);
                    // Asked before the insert, because afterwards the parent has a child in any
                    // case. Just the first child needs this: it restores the saved expanded state,
                    // which a network without children cannot show.
                    if (m->n->sta && m->n->sta->expanded && !tree_->ItemHasChildren(parent))
                        expand.push_back(m->n);
                    count_tree_op(count);
                    insert_member_item(m);
                    UpdateMemberStatusLine(m);
                }
            } else if (op == MC_update) {
                add_repaint(m);
                UpdateMemberStatusLine(m);
            } else if (op == MC_delete && m->item) {
                // A member row with a child row counts as two operations, one for each row that
                // goes.
                if (tree_->GetChildItem(static_cast<tree_item>(m->item)))
                    count_tree_op(count);
                count_tree_op(count);
                delete_member_item(m);
            }
            break;
        }
        case MC_peer: {
            win32_peer* p = c.peer;
            if (!ASSERT(p))
                break;
            switch (c.op()) {
            case MC_add:
                // Stored now so that a later MC_update can tell whether the peer's place in the
                // order has changed.
                p->sort_key = peer_sort_text(*p);
                if (queued(*p) != 0)
                    ui_ipc_send_im_dequeue(u_, 0, p->id);
                ui_request_stats_peer(u_, *p, peer_windows_->find(p->id) != nullptr);
                break;
            case MC_update: {
                std::u16string key = peer_sort_text(*p);
                // Sorting is skipped unless the sort text differs. The new key is stored before
                // the loop below, so each network's sort already finds it in place.
                const bool resort = key != p->sort_key;
                if (resort)
                    p->sort_key = std::move(key);
                // One peer can be a member of several networks. If it has rows in two of them, a
                // changed key sorts both parents' children and both rows are repainted.
                for (auto& [nid, m] : p->members) {
                    if (!m || !m->item)
                        continue;
                    if (resort && m->n && m->n->item)
                        tree_->SortChildren(static_cast<tree_item>(m->n->item), tree_compare_children);
                    add_repaint(m);
                }
                RefreshPeerLabel(p, LBL_ident, false);
                UpdatePeerItems(p);
                break;
            }
            default:
                break;
            }
            break;
        }
        case MC_network: {
            win32_network* n = c.network;
            if (!ASSERT(n))
                break;
            switch (c.op()) {
            case MC_add: {
                // A network that already has a row keeps it; a second one would leave the first
                // without an owner.
                if (n->item)
                    break;
                // The new row is put straight into its sorted place, so the key has to be ready
                // before the position is looked up, and the roots need no sort afterwards.
                n->sort_key = network_sort_text(*n);
                n->display_text = network_item_text(*n).toStdString();
                tree_item after = tree_item_first;
                tree_find_network_pos(*tree_, n, after);
                count_tree_op(count);
                n->item = tree_->InsertItem(network_item_text(*n), n, look.network_row_height, nullptr, after, true);
                networks_changed = true;
                SyncPendingNodes(n);
                if (queued(*n) != 0)
                    ui_ipc_send_im_dequeue(u_, 1, n->id);
                break;
            }
            case MC_update: {
                std::u16string key = network_sort_text(*n);
                // Without a row the old key is left as it is; MC_add computes it afresh when the
                // row is made.
                if (key != n->sort_key && n->item) {
                    n->sort_key = std::move(key);
                    n->display_text = network_item_text(*n).toStdString();
                    tree_->SetItemText(static_cast<tree_item>(n->item), network_item_text(*n));
                    tree_->SortChildren(nullptr, tree_compare_roots);
                }
                SyncPendingNodes(n);
                add_repaint(n);
                break;
            }
            case MC_delete: {
                // The order matters: the pending nodes are freed while the network's row still
                // exists, then the members' handles are cleared, and then the row is deleted
                // together with its children.
                auto* item = static_cast<tree_item>(n->item);
                if (item)
                    free_pending_nodes(item);
                if (item) {
                    // Members still listed lose their items with the network's.
                    for (auto& [pid, m] : n->members)
                        m->item = nullptr;
                    // Counted as one operation, however many member rows go with the network.
                    count_tree_op(count);
                    tree_->DeleteItem(item);
                    n->item = nullptr;
                    networks_changed = true;
                }
                break;
            }
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }

    // Runs once all members of the delivery are inserted. A network whose row was deleted later in
    // the list has a null item and is skipped.
    for (win32_network* n : expand)
        if (n->item)
            tree_->Expand(static_cast<tree_item>(n->item), tree_expand::expand);
    for (tree_info* node : repaint)
        if (node->item)
            invalidate_row(static_cast<tree_item>(node->item));
    // Set just when a network row was added or removed; member and peer changes leave the menus
    // and the page alone.
    if (networks_changed) {
        UpdateMenus();
        UpdatePage();
    }
    tray_->update_tip();
    end_tree_pass(count);
}
