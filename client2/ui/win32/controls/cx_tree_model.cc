/*
 * Implements a one-column Qt model over nodes that are owned by their parents' child vectors. Each
 * index carries its node's address, so index_of and item_of convert without a search. This relies
 * on every node's row matching its place in the vector, which is why insert, remove and sort
 * renumber the siblings before they report the change as done. The root node is never shown and
 * corresponds to the invalid index.
 */
#include "client2/ui/win32/controls/cx_tree_model.h"

#include <QSize>

#include <algorithm>

namespace {

// Two nodes that are never in a tree: their addresses mark the insert
// positions.
cx_tree_node first_mark;
cx_tree_node last_mark;

// Makes row equal to the position again from `from` onward; the children before it have not moved.
void renumber(cx_tree_node& parent, size_t from)
{
    for (size_t i = from; i < parent.children.size(); ++i)
        parent.children[i]->row = int(i);
}

} // namespace

const tree_item tree_item_first = &first_mark;
const tree_item tree_item_last = &last_mark;

cx_tree_node* cx_tree_model::node_of(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return const_cast<cx_tree_node*>(&root_);
    return static_cast<cx_tree_node*>(parent.internalPointer());
}

tree_item cx_tree_model::item_of(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<cx_tree_node*>(index.internalPointer()) : nullptr;
}

QModelIndex cx_tree_model::index_of(tree_item item) const
{
    if (!item || item == &root_)
        return {};
    return createIndex(item->row, 0, item);
}

tree_item cx_tree_model::insert(tree_item parent, tree_item after, const QString& text, tree_info* data, int height,
                                bool bold)
{
    cx_tree_node& p = parent ? *parent : root_;
    // Appending is the default, which also covers a null `after` or one under another parent.
    // After the item at row 1 of four, `at` is 2, and the nodes at rows 2 and 3 become 3 and 4.
    size_t at = p.children.size();
    if (after == tree_item_first)
        at = 0;
    else if (after && after != tree_item_last && after->parent == &p)
        at = size_t(after->row) + 1;
    auto node = std::make_unique<cx_tree_node>();
    node->parent = &p;
    node->data = data;
    node->text = text;
    node->height = height;
    node->bold = bold;
    // Taken before the move below empties `node`. The vector holds pointers, so its growth does
    // not move the nodes and handles stay valid.
    cx_tree_node* raw = node.get();
    // Qt requires this call before the children change; the first and last row are equal because
    // one row goes in.
    beginInsertRows(index_of(parent), int(at), int(at));
    p.children.insert(p.children.begin() + ptrdiff_t(at), std::move(node));
    renumber(p, at);
    endInsertRows();
    return raw;
}

void cx_tree_model::remove(tree_item item)
{
    if (!item || item == &root_)
        return;
    cx_tree_node& p = *item->parent;
    // Copied because the erase destroys the node and its whole subtree, after which `item` must
    // not be used.
    const int row = item->row;
    beginRemoveRows(index_of(&p), row, row);
    p.children.erase(p.children.begin() + row);
    renumber(p, size_t(row));
    endRemoveRows();
}

void cx_tree_model::changed(tree_item item, int role)
{
    const QModelIndex i = index_of(item);
    emit dataChanged(i, i, {role});
}

void cx_tree_model::set_text(tree_item item, const QString& text)
{
    // The item must not be null here or in the two setters below; CxTreeCtrl checks that before it
    // calls them.
    item->text = text;
    changed(item, Qt::DisplayRole);
}

void cx_tree_model::set_height(tree_item item, int height)
{
    item->height = height;
    changed(item, Qt::SizeHintRole);
}

void cx_tree_model::set_bold(tree_item item, bool bold)
{
    item->bold = bold;
    changed(item, Qt::FontRole);
}

void cx_tree_model::sort_children(tree_item parent, const tree_compare_fn& compare)
{
    cx_tree_node& p = parent ? *parent : root_;
    if (p.children.size() < 2)
        return;
    const QModelIndex pi = index_of(parent);
    emit layoutAboutToBeChanged({QPersistentModelIndex(pi)}, QAbstractItemModel::VerticalSortHint);
    // Fetched only after the signal above, because views may create persistent indexes in response
    // to it.
    const QModelIndexList before = persistentIndexList();
    std::stable_sort(p.children.begin(), p.children.end(),
                     [&](const std::unique_ptr<cx_tree_node>& a, const std::unique_ptr<cx_tree_node>& b) {
                         // stable_sort asks whether a comes before b, so only a negative result
                         // counts, and a 0 leaves the pair in its order.
                         return compare(a->data, b->data) < 0;
                     });
    renumber(p, 0);
    // An index names its node, so each one is made again at the node's new
    // row; the view keeps its expanded and selected items.
    QModelIndexList after;
    after.reserve(before.size());
    // The list covers the whole model; indexes of nodes under other parents come out with the row
    // they had.
    for (const QModelIndex& i : before)
        after.push_back(createIndex(item_of(i)->row, i.column(), i.internalPointer()));
    changePersistentIndexList(before, after);
    emit layoutChanged({QPersistentModelIndex(pi)}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex cx_tree_model::index(int row, int column, const QModelIndex& parent) const
{
    const cx_tree_node* p = node_of(parent);
    if (column != 0 || row < 0 || size_t(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex cx_tree_model::parent(const QModelIndex& child) const
{
    const cx_tree_node* n = item_of(child);
    if (!n || n->parent == &root_)
        return {};
    // The row is the parent's place among its own siblings, not the child's.
    return createIndex(n->parent->row, 0, n->parent);
}

int cx_tree_model::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(node_of(parent)->children.size());
}

int cx_tree_model::columnCount(const QModelIndex&) const { return 1; }

QVariant cx_tree_model::data(const QModelIndex& index, int role) const
{
    const cx_tree_node* n = item_of(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->text;
    case Qt::SizeHintRole:
        // An empty value for height 0 leaves the row's size to the view.
        return n->height > 0 ? QVariant(QSize(1, n->height)) : QVariant();
    case Qt::FontRole:
        return n->bold ? QVariant(bold_font_) : QVariant();
    case info_role:
        // Stored as void*, so a reader must take out a void* and cast it back to tree_info*.
        return QVariant::fromValue(static_cast<void*>(n->data));
    case image_role:
        // Testing the data first keeps the promise that image_of is never given null.
        return n->data && image_of ? image_of(n->data) : -1;
    default:
        return {};
    }
}

Qt::ItemFlags cx_tree_model::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
