#pragma once

// The delegate of the main window's tree: every row is painted whole by
// the owner (CDialogMain::DrawTreeRow), over the row's full width, and is
// as high as its item says. GUI thread only.

#include <QStyledItemDelegate>

#include <functional>

class tree_row_delegate final : public QStyledItemDelegate {
public:
    using paint_fn = std::function<void(QPainter& p, const QRect& row, const QModelIndex& index, bool selected)>;

    tree_row_delegate(QObject* parent, paint_fn paint) : QStyledItemDelegate(parent), paint_(std::move(paint)) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    paint_fn paint_;
};
