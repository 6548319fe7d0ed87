#include "client2/ui/win32/controls/cx_list_box.h"

#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_png.h"

namespace {

// The owner's strip, when it holds an image.
const png_image* strip_of(const std::unique_ptr<png_image>* strip)
{
    return strip && *strip && (*strip)->height > 0 ? strip->get() : nullptr;
}

} // namespace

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

void CxListBox::SetImage(const std::unique_ptr<png_image>* strip)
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
    if (const png_image* strip = strip_of(list_->strip_))
        h += int(strip->height) + 5;
    return QSize(list_->viewport()->width(), h);
}

void cx_list_box_delegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The entry is drawn into a picture of its own size, in coordinates
    // relative to the entry, and copied to its place.
    const QSize size = option.rect.size();
    if (size.isEmpty())
        return;
    QImage item(size, QImage::Format_ARGB32_Premultiplied);
    const QRect r(QPoint(0, 0), size);
    const bool selected = option.state & QStyle::State_Selected;
    {
        QPainter ip(&item);
        if (selected) {
            // A gap of background around the frame, the fill inside.
            ip.fillRect(r, gdi_color(list_->background_));
            ip.fillRect(r.adjusted(1, 1, -1, -1), gdi_color(list_->selected_frame_));
            ip.fillRect(r.adjusted(2, 2, -2, -2), gdi_color(list_->selected_fill_));
        } else {
            ip.fillRect(r, gdi_color(list_->background_));
        }
    }
    int text_top = 2;
    if (const png_image* strip = strip_of(list_->strip_)) {
        const int side = int(strip->height);
        const int data = index.data(Qt::UserRole).toInt();
        const int cell = data != 0 ? data : index.row();
        png_blend_to_dc(*strip, item, (size.width() - side) / 2, 5, cell * side, side, side);
        text_top = 5 + side + 2;
    }
    {
        QPainter ip(&item);
        ip.setFont(list_->font());
        ip.setPen(gdi_color(selected ? list_->selected_text_ : list_->text_));
        ip.drawText(QRect(0, text_top, size.width(), size.height() - text_top - 3), Qt::AlignCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
    }
    p->drawImage(option.rect.topLeft(), item);
}
