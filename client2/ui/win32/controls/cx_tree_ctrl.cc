/*
 * Offers a tree addressed by node handles on top of QTreeView and cx_tree_model. Methods turn a
 * handle into a model index when they need the view, and turn the view's answers back into
 * handles. Whether an item is expanded is held both in its node and in the view, so the two must
 * change together, as Expand and DeleteItem do. The move, release and double-click handlers let
 * the view act first and then emit signals, while the expand and collapse keys also write to the
 * UI state.
 */
#include "client2/ui/win32/controls/cx_tree_ctrl.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_model.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/win32/controls/gdi.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

CxTreeCtrl::CxTreeCtrl(QWidget* owner, ui& u) : QTreeView(owner), owner_(owner), u_(u), model_(new cx_tree_model)
{
    model_->setParent(this);
    setModel(model_);
    model_->set_base_font(font());
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // With uniform heights the view would apply one row's height to all of them and ignore the
    // heights held by the nodes.
    setUniformRowHeights(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a button is held, and mouse_moved would miss plain
    // hovering.
    setMouseTracking(true);
}

tree_item CxTreeCtrl::InsertItem(const QString& text, tree_info* data, int height, tree_item parent, tree_item after,
                                 bool bold)
{
    return model_->insert(parent, after, text, data, height, bold);
}

void CxTreeCtrl::DeleteItem(tree_item item)
{
    if (!item)
        return;
    // Read before the removal, which destroys the item and its parent link.
    cx_tree_node* parent = item->parent;
    model_->remove(item);
    // A top-level item's parent is the model's root, which has no row in the view to collapse.
    if (parent && parent != &model_->root() && parent->children.empty() && parent->expanded) {
        parent->expanded = false;
        setExpanded(model_->index_of(parent), false);
    }
}

void CxTreeCtrl::DeleteAllItems()
{
    // Each pass removes the first top-level item with everything below it, so the loop ends once
    // the root has no children.
    while (tree_item item = GetRootItem())
        model_->remove(item);
}

tree_item CxTreeCtrl::GetChildItem(tree_item parent) const
{
    const cx_tree_node& p = parent ? *parent : model_->root();
    return p.children.empty() ? nullptr : p.children.front().get();
}

tree_item CxTreeCtrl::GetNextSiblingItem(tree_item item) const
{
    if (!item || !item->parent)
        return nullptr;
    const auto& list = item->parent->children;
    // Of three siblings, the one at row 1 gives 2 < 3 and so the sibling at row 2; the one at row
    // 2 gives null.
    return size_t(item->row) + 1 < list.size() ? list[size_t(item->row) + 1].get() : nullptr;
}

tree_item CxTreeCtrl::GetPrevSiblingItem(tree_item item) const
{
    if (!item || !item->parent || item->row == 0)
        return nullptr;
    return item->parent->children[size_t(item->row) - 1].get();
}

tree_item CxTreeCtrl::GetParentItem(tree_item item) const
{
    // The model's root stays hidden from callers: a top-level item reports no parent.
    if (!item || item->parent == &model_->root())
        return nullptr;
    return item->parent;
}

void CxTreeCtrl::SetItemText(tree_item item, const QString& text)
{
    if (item)
        model_->set_text(item, text);
}

void CxTreeCtrl::SetItemHeight(tree_item item, int height)
{
    if (item)
        model_->set_height(item, height);
}

void CxTreeCtrl::SetItemBold(tree_item item, bool bold)
{
    if (item)
        model_->set_bold(item, bold);
}

bool CxTreeCtrl::Expand(tree_item item, tree_expand how)
{
    if (!item || item->children.empty())
        return false;
    // The node's flag is set along with the view's because IsExpanded and GetItemRect read the
    // node, not the view.
    item->expanded = how == tree_expand::expand;
    setExpanded(model_->index_of(item), item->expanded);
    return true;
}

bool CxTreeCtrl::GetItemRect(tree_item item, QRect& rect) const
{
    if (!item)
        return false;
    // Every ancestor must be open, not just the direct parent. The walk stops before the root, the
    // node without a parent, whose flag says nothing about the top-level rows.
    for (const cx_tree_node* p = item->parent; p && p->parent; p = p->parent)
        if (!p->expanded)
            return false;
    const QRect r = visualRect(model_->index_of(item));
    if (!r.isValid())
        return false;
    rect = QRect(0, r.top(), viewport()->width(), r.height());
    return true;
}

tree_item CxTreeCtrl::HitTest(const QPoint& point) const
{
    if (!viewport()->rect().contains(point))
        return nullptr;
    // The one column spans the row, but ask at its left edge so that the
    // whole row counts, whatever the column's width.
    return model_->item_of(indexAt(QPoint(0, point.y())));
}

void CxTreeCtrl::SortChildren(tree_item parent, const tree_compare_fn& compare)
{
    model_->sort_children(parent, compare);
}

tree_item CxTreeCtrl::GetSelectedItem() const
{
    // The current index alone is not enough, since an item can be current without being selected.
    const QModelIndex i = currentIndex();
    return i.isValid() && selectionModel()->isSelected(i) ? model_->item_of(i) : nullptr;
}

void CxTreeCtrl::SelectItem(tree_item item)
{
    if (!item) {
        selectionModel()->clear();
        return;
    }
    // In single selection mode, making an index current also selects it.
    setCurrentIndex(model_->index_of(item));
}

void CxTreeCtrl::SetBkColor(uint32_t colorref)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, gdi_color(colorref));
    setPalette(p);
    viewport()->setAutoFillBackground(true);
}

void CxTreeCtrl::keyPressEvent(QKeyEvent* e)
{
    tree_expand how;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Minus:
        how = tree_expand::collapse;
        break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        how = tree_expand::expand;
        break;
    default:
        QTreeView::keyPressEvent(e);
        return;
    }
    // These keys never reach the view: on a member they would move the
    // selection or open its presence line.
    e->accept();
    // With nothing selected the handle is null and so is its data, so the one test below covers
    // that case, an item without data and a node of another type.
    tree_item item = GetSelectedItem();
    tree_info* info = GetItemData(item);
    if (!info || info->node_type() != NT_network)
        return;
    // The result is not needed: a network without children has nothing to open, yet the wanted
    // state is still stored below.
    Expand(item, how);
    viewport()->update();
    auto* n = static_cast<win32_network*>(info);
    u_.set_expanded(*n, how == tree_expand::expand);
    u_.sta.changed = true;
}

void CxTreeCtrl::mousePressEvent(QMouseEvent* e)
{
    tree_item item = HitTest(e->position().toPoint());
    if (!item) {
        // A press below the rows keeps the selection (the view would clear
        // it).
        setFocus(Qt::MouseFocusReason);
        e->accept();
        return;
    }
    if (e->button() == Qt::RightButton)
        SelectItem(item);
    QTreeView::mousePressEvent(e);
}

void CxTreeCtrl::mouseMoveEvent(QMouseEvent* e)
{
    QTreeView::mouseMoveEvent(e);
    // mapTo needs an ancestor of the viewport; the constructor passed owner_ on as the view's
    // parent.
    if (owner_)
        emit mouse_moved(viewport()->mapTo(owner_, e->position().toPoint()));
}

void CxTreeCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    // No hit test is made here, so the emitted point may lie below the rows; a receiver that needs
    // an item asks HitTest.
    const QPoint at = e->position().toPoint();
    const Qt::MouseButton button = e->button();
    QTreeView::mouseReleaseEvent(e);
    if (button == Qt::LeftButton)
        emit clicked_at(at);
    else if (button == Qt::RightButton)
        emit right_clicked_at(at);
}

void CxTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const Qt::MouseButton button = e->button();
    QTreeView::mouseDoubleClickEvent(e);
    if (button == Qt::LeftButton)
        emit double_clicked_at(at);
}

bool CxTreeCtrl::viewportEvent(QEvent* e)
{
    // Leave is caught here because the pointer leaves the viewport, a child widget whose events
    // the view receives through this method.
    if (e->type() == QEvent::Leave) {
        QToolTip::hideText();
        emit mouse_left();
    }
    return QTreeView::viewportEvent(e);
}

void CxTreeCtrl::changeEvent(QEvent* e)
{
    // The model holds its own bold copy of the font, so bold rows would keep the old font if it
    // were not renewed.
    if (e->type() == QEvent::FontChange)
        model_->set_base_font(font());
    QTreeView::changeEvent(e);
}
