#pragma once

// The item model behind the main window's tree (CxTreeCtrl): a tree of
// nodes that the tree control addresses by handle, as the design's code
// addresses tree-view items. A node holds its model object's `tree_info`
// (the item data), a text, its own row height, a bold flag and whether it
// is expanded. A handle stays valid until its node is deleted; the model
// never reads the `tree_info`. GUI thread only.

#include <QAbstractItemModel>
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class tree_info;

struct cx_tree_node {
    cx_tree_node* parent = nullptr;
    std::vector<std::unique_ptr<cx_tree_node>> children;
    int row = 0; // index among the parent's children
    tree_info* data = nullptr;
    QString text;
    int height = 0; // pixels; 0: the view's default
    bool bold = false;
    bool expanded = false;
};

// An item handle; null stands for the root (no item).
using tree_item = cx_tree_node*;

// Where an item is inserted among its siblings, beside an item handle.
extern const tree_item tree_item_first;
extern const tree_item tree_item_last;

// Orders two siblings' item data: negative, 0 or positive.
using tree_compare_fn = std::function<int(tree_info* a, tree_info* b)>;

class cx_tree_model final : public QAbstractItemModel {
public:
    // The item data as a `tree_info*` in a void pointer.
    static constexpr int info_role = Qt::UserRole;
    // The frame of the image strip that the item's row shows, asked of the
    // owner each time (image_of); -1 without one.
    static constexpr int image_role = Qt::UserRole + 1;

    cx_tree_model() = default;

    // The font that bold items are drawn in, made bold.
    void set_base_font(const QFont& f) { bold_font_ = f, bold_font_.setBold(true); }

    // The owner's answer to image_role for an item's data (never null).
    std::function<int(const tree_info*)> image_of;

    // A new child of `parent` (null: a top-level item), first, last or right
    // after `after` (a child of the same parent; any other handle counts as
    // last). Never null.
    tree_item insert(tree_item parent, tree_item after, const QString& text, tree_info* data, int height,
                     bool bold);
    // Removes the item and everything below it.
    void remove(tree_item item);
    void set_text(tree_item item, const QString& text);
    void set_height(tree_item item, int height);
    void set_bold(tree_item item, bool bold);
    // Reorders the children of `parent` (null: the top level), stably.
    void sort_children(tree_item parent, const tree_compare_fn& compare);

    tree_item item_of(const QModelIndex& index) const;
    QModelIndex index_of(tree_item item) const;
    cx_tree_node& root() { return root_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    cx_tree_node* node_of(const QModelIndex& parent) const;
    void changed(tree_item item, int role);

    cx_tree_node root_;
    QFont bold_font_;
};
