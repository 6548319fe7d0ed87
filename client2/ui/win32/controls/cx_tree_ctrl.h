#pragma once

// The main window's tree of networks, members and join requests (control
// 1009): a QTreeView over its own item model (cx_tree_model.h), addressed
// by item handles the way the design's code addresses tree-view items. It
// has no header, no indentation, no root decoration and no horizontal
// scroll bar; every row has its own height; items are expanded by code
// only (not by a double click, nor by the view's own keys).
//
// Behaviours of its own: Left and minus collapse, Right and plus expand,
// but only a selected network node, whose expanded flag in the UI state
// follows (the state is marked changed); on any other node, or with no
// selection, these keys do nothing at all. A right press selects the row
// under the pointer before the view handles it. Every pointer move over
// the rows is told to the owner in the owner's coordinates (mouse_moved),
// and leaving the rows hides a shown item tip. Clicks, double clicks and
// right clicks are told to the owner with their points.
//
// The owner (the main window) builds it, fills it and reads it; the rows
// are drawn by the owner's delegate. GUI thread only.

#include "client2/ui/win32/controls/cx_tree_model.h"

#include <QRect>
#include <QTreeView>

#include <cstdint>

class ui;

enum class tree_expand { collapse, expand };

class CxTreeCtrl final : public QTreeView {
    Q_OBJECT
public:
    // `owner` receives the pointer moves; a key that opens or closes a
    // network's branch stores that through `u`, whose state is then marked
    // changed.
    CxTreeCtrl(QWidget* owner, ui& u);

    // A new item under `parent` (null: top level), at tree_item_first,
    // tree_item_last or right after a sibling. `height` is the row's height
    // in pixels. Never null.
    tree_item InsertItem(const QString& text, tree_info* data, int height, tree_item parent = nullptr,
                         tree_item after = tree_item_last, bool bold = false);
    // Deletes the item with its children. A parent left without children is
    // collapsed, as it has nothing to show.
    void DeleteItem(tree_item item);
    void DeleteAllItems();

    // Navigation; null when there is none.
    tree_item GetRootItem() const { return GetChildItem(nullptr); }
    tree_item GetChildItem(tree_item parent) const;
    tree_item GetNextSiblingItem(tree_item item) const;
    tree_item GetPrevSiblingItem(tree_item item) const;
    tree_item GetParentItem(tree_item item) const;
    bool ItemHasChildren(tree_item item) const { return item && !item->children.empty(); }

    tree_info* GetItemData(tree_item item) const { return item ? item->data : nullptr; }
    QString GetItemText(tree_item item) const { return item ? item->text : QString(); }
    // Sets the text only; data, height and state stay.
    void SetItemText(tree_item item, const QString& text);
    int GetItemHeight(tree_item item) const { return item ? item->height : 0; }
    void SetItemHeight(tree_item item, int height);
    bool GetItemBold(tree_item item) const { return item && item->bold; }
    void SetItemBold(tree_item item, bool bold);

    // False, nothing done, for an item without children.
    bool Expand(tree_item item, tree_expand how);
    bool IsExpanded(tree_item item) const { return item && item->expanded; }

    // The item's whole row in the viewport's coordinates; false while the
    // item is not shown (a parent collapsed).
    bool GetItemRect(tree_item item, QRect& rect) const;
    // The item whose row holds the point (viewport coordinates), or null.
    tree_item HitTest(const QPoint& point) const;

    // Reorders the children of `parent` (null: the top level) by the
    // comparator over their item data; the order of equal items stays.
    void SortChildren(tree_item parent, const tree_compare_fn& compare);

    tree_item GetSelectedItem() const;
    // Makes the item the selected (and current) one; null clears it.
    void SelectItem(tree_item item);

    // The colour behind the rows (a COLORREF).
    void SetBkColor(uint32_t colorref);

    cx_tree_model& tree_model() { return *model_; }

signals:
    // A pointer move over the rows, in the owner's coordinates.
    void mouse_moved(const QPoint& owner_point);
    // A left click (at the release), a left double click and a right click
    // (at the release), at a point of the viewport.
    void clicked_at(const QPoint& point);
    void double_clicked_at(const QPoint& point);
    void right_clicked_at(const QPoint& point);
    // The pointer left the rows.
    void mouse_left();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QWidget* owner_;
    ui& u_;
    cx_tree_model* const model_; // a child of the view
};
