#include "client2/ui/win32/cx_list_box.h"

#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>

#include "client2/ui/win32/gdi.h"

// The list's selection model: the leave check before the current row
// changes, and a selection that always follows the current row.
class cx_list_box_selection final : public QItemSelectionModel {
public:
    cx_list_box_selection(QAbstractItemModel* model, CxListBox* list) : QItemSelectionModel(model, list), list_(list)
    {
    }

    using QItemSelectionModel::select;

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        const int proposed = index.isValid() ? index.row() : -1;
        if (proposed != current && list_->leave_check_ && !list_->leave_check_(current, proposed))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }

    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        // A click first proposes its row as the current one and then selects
        // it: when the proposal was refused, so is the selection.
        if (command & (Deselect | Toggle))
            return;
        if (command & Select) {
            for (const QModelIndex& i : selection.indexes())
                if (i.row() != currentIndex().row() || !currentIndex().isValid())
                    return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    CxListBox* list_;
};

CxListBox::CxListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Entries are as wide as the list; only a long list scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new cx_list_box_delegate(this));
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new cx_list_box_selection(model(), this));
    delete old;
    SetColors(background_, text_, selected_fill_, selected_frame_, selected_text_);
}

void CxListBox::SetColors(uint32_t background, uint32_t text, uint32_t selected_fill, uint32_t selected_frame,
                          uint32_t selected_text)
{
    background_ = background;
    text_ = text;
    selected_fill_ = selected_fill;
    selected_frame_ = selected_frame;
    selected_text_ = selected_text;
    // Below the entries the list shows its background colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, gdi_color(background));
    setPalette(pal);
    viewport()->update();
}

void CxListBox::SetImage(const QImage* strip)
{
    strip_ = strip;
    // The entries' heights change with the strip.
    doItemsLayout();
    viewport()->update();
}

bool CxListBox::SetCurSel(int row)
{
    setCurrentRow(row);
    return currentRow() == row;
}

cx_list_box_delegate::cx_list_box_delegate(CxListBox* list) : QStyledItemDelegate(list), list_(list) {}

QSize cx_list_box_delegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The height a text line ("Iq") takes in the list's font.
    int h = QFontMetrics(list_->font()).height() + 5;
    if (list_->strip_ && !list_->strip_->isNull())
        h += list_->strip_->height() + 5;
    return QSize(list_->viewport()->width(), h);
}

void cx_list_box_delegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    if (selected) {
        // A gap of background around the frame, the fill inside.
        p->fillRect(r, gdi_color(list_->background_));
        p->fillRect(r.adjusted(1, 1, -1, -1), gdi_color(list_->selected_frame_));
        p->fillRect(r.adjusted(2, 2, -2, -2), gdi_color(list_->selected_fill_));
    } else {
        p->fillRect(r, gdi_color(list_->background_));
    }

    int text_top = 2;
    const QImage* strip = list_->strip_;
    if (strip && !strip->isNull()) {
        const int side = strip->height();
        const int data = index.data(Qt::UserRole).toInt();
        const int cell = data != 0 ? data : index.row();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->drawImage(QPoint(r.left() + (r.width() - side) / 2, r.top() + 5), *strip,
                     QRect(cell * side, 0, side, side));
        text_top = 5 + side + 2;
    }
    const QRect text_rect(r.left(), r.top() + text_top, r.width(), r.height() - text_top - 3);
    p->setFont(list_->font());
    p->setPen(gdi_color(selected ? list_->selected_text_ : list_->text_));
    p->drawText(text_rect, Qt::AlignCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    p->restore();
}
