/*
 * Hands each row of a tree view to a paint callback, clipped to the row, and takes row heights
 * from the model where it gives any.
 */
#include "client2/ui/win32/main_window/tree_row_delegate.h"

#include <QAbstractItemView>
#include <QPainter>

void tree_row_delegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row from the viewport's left edge to its right one, whatever the
    // column's place.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // QRect::right() is inclusive, hence the 1: a cell ending at 299 gives a width of 300.
    const int width = view ? view->viewport()->width() : option.rect.right() + 1;
    const QRect row(0, option.rect.top(), width, option.rect.height());
    // Focus alone also counts as selected for the callback.
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    p->save();
    p->setClipRect(row);
    paint_(*p, row, index, selected);
    p->restore();
}

QSize tree_row_delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant v = index.data(Qt::SizeHintRole);
    if (v.isValid())
        return v.toSize();
    return QStyledItemDelegate::sizeHint(option, index);
}
