#include "client2/ui/win32/main_window/tree_order.h"

#include "client2/ui/model/ui_model.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t NET_gateway = 0x40000;

std::u16string folded(const QString& s)
{
    const QString f = s.toCaseFolded();
    return std::u16string(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Both insert searches: the answer is the last item that does not compare
// greater (tree_item_first when the first one does), true when it compares
// equal. Siblings are kept in the comparator's order (inserted by it,
// re-sorted when a key changes), so the first greater one is found by
// halving: a network's members inserted one by one would otherwise walk
// the list once each. A node compares equal only to itself or its own
// peer, so an equal item sits right before the first greater one.
bool find_pos(const CxTreeCtrl& tree, tree_item parent, tree_info* node, int (*compare)(tree_info*, tree_info*),
              tree_item& out, tree_item none_greater)
{
    const tree_item first = tree.GetChildItem(parent);
    if (!first) {
        out = none_greater;
        return false;
    }
    const auto& siblings = first->parent->children;
    const auto greater = std::partition_point(siblings.begin(), siblings.end(), [&](const auto& child) {
        return compare(tree.GetItemData(child.get()), node) <= 0;
    });
    if (greater == siblings.begin()) {
        out = tree_item_first;
        return false;
    }
    const tree_item before = std::prev(greater)->get();
    if (compare(tree.GetItemData(before), node) == 0) {
        out = before;
        return true;
    }
    out = greater == siblings.end() && none_greater == tree_item_last ? tree_item_last : before;
    return false;
}

} // namespace

QString network_item_text(const win32_network& n)
{
    return QString::fromUtf8(n.name.empty() ? n.id : n.name);
}

std::u16string network_sort_text(const win32_network& n)
{
    return folded(network_item_text(n) + u' ' + QString::fromUtf8(n.id));
}

std::u16string peer_sort_text(const win32_peer& p)
{
    return folded(QString::fromUtf8(p.nickname) + u' ' + QString::fromUtf8(p.id));
}

int tree_compare_roots(tree_info* a, tree_info* b)
{
    if (a == b)
        return 0;
    auto* na = static_cast<win32_network*>(a);
    auto* nb = static_cast<win32_network*>(b);
    const bool ga = na->bits & NET_gateway;
    const bool gb = nb->bits & NET_gateway;
    if (ga != gb)
        return ga ? 1 : -1;
    return sign(na->sort_key.compare(nb->sort_key));
}

int tree_compare_children(tree_info* a, tree_info* b)
{
    const bool ra = a->node_type() == NT_pending;
    const bool rb = b->node_type() == NT_pending;
    if (ra && rb)
        return sign(static_cast<pending_member*>(a)->id.compare(static_cast<pending_member*>(b)->id));
    if (ra != rb)
        return ra ? -1 : 1;
    const win32_peer* pa = static_cast<win32_member*>(a)->p;
    const win32_peer* pb = static_cast<win32_member*>(b)->p;
    if (pa == pb)
        return 0;
    if (!pa || !pb)
        return pa ? 1 : -1;
    return sign(pa->sort_key.compare(pb->sort_key));
}

bool tree_find_network_pos(const CxTreeCtrl& tree, win32_network* n, tree_item& out)
{
    return find_pos(tree, nullptr, n, tree_compare_roots, out, tree_item_first);
}

bool tree_find_insert_pos(const CxTreeCtrl& tree, win32_member* m, tree_item& out)
{
    auto* parent = static_cast<tree_item>(m->n ? m->n->item : nullptr);
    if (!parent) {
        out = tree_item_last;
        return false;
    }
    return find_pos(tree, parent, m, tree_compare_children, out, tree_item_last);
}
