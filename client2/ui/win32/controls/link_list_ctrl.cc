/*
 * Draws a table in which a map keyed by row and column says which cells are links, and turns
 * presses on their text into calls to a receiver. link_rect is the shared geometry: the delegate
 * draws into it and link_at tests the pointer against it. A press is tested in mousePressEvent,
 * queued, and reaches OnLinkClick from the event loop; Qt drops the queued call if the list is
 * destroyed first. The keys are positions, so a link does not move along when rows are sorted or
 * inserted.
 */
#include "client2/ui/win32/controls/link_list_ctrl.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The link colour of the cells, RGB 0, 0, 255.
const QColor link_colour(0, 0, 255);

// Draws a link cell's background as any cell's and its text, underlined
// and blue, in the link rectangle the clicks are tested against.
class link_delegate final : public QStyledItemDelegate {
public:
    explicit link_delegate(CLinkListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The first column's icon is centred, for link cells and plain cells alike.
        if (index.column() == 0)
            opt.decorationAlignment = Qt::AlignCenter;
        if (!list_->is_link(index.row(), index.column())) {
            QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
            return;
        }
        const QString text = opt.text;
        // With the text taken out, the style draws only the background, selection and icon; the
        // text follows in the link's own font and colour.
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        p->save();
        p->setFont(list_->link_font());
        p->setPen(link_colour);
        p->drawText(list_->link_rect(index.row(), index.column()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    text);
        p->restore();
    }

private:
    CLinkListCtrl* list_;
};

} // namespace

CLinkListCtrl::CLinkListCtrl(QWidget* parent) : QTableWidget(parent)
{
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    // The view does not take ownership of a delegate; the list deletes it as its QObject parent.
    setItemDelegate(new link_delegate(this));
    // Without tracking, moves arrive only while a button is held, and the hover state would go
    // stale.
    viewport()->setMouseTracking(true);
    update_link_font();
}

void CLinkListCtrl::update_link_font()
{
    // Only the underline differs from font(), so link_rect can measure with the plain font.
    link_font_ = font();
    link_font_.setUnderline(true);
    // Rows as a list view has them: a line of text and a small margin.
    verticalHeader()->setDefaultSectionSize(std::max(QFontMetrics(font()).height() + 6, 20));
}

void CLinkListCtrl::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        update_link_font();
    QTableWidget::changeEvent(e);
}

void CLinkListCtrl::SetLink(int item, int subitem, const std::string& text)
{
    links_[{item, subitem}] = text;
}

QRect CLinkListCtrl::link_rect(int item, int subitem) const
{
    const QTableWidgetItem* cell = this->item(item, subitem);
    if (!cell)
        return {};
    const QString text = cell->text();
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    QRect r = visualItemRect(cell);
    // A row 24 high with a font height of 16 gives dy = 4, cut off at the top and the bottom.
    const int dy = (r.height() - h) / 2;
    r.adjust(6, dy, -6, -dy);
    const QTableWidgetItem* head = horizontalHeaderItem(subitem);
    // A column without a header item counts as left-aligned.
    const int align = head ? head->textAlignment() & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
    if (align & Qt::AlignRight) {
        // right() is the last pixel inside, hence the + 1: right 99 and w 30 give left 70, a width
        // of 30.
        r.setLeft(r.right() + 1 - w);
    } else if (align & Qt::AlignHCenter) {
        // dx is negative when the text is wider than the cell, and the rectangle then grows past
        // both sides.
        const int dx = (r.width() - w) / 2;
        r.adjust(dx, 0, -dx, 0);
    } else {
        r.setWidth(w);
    }
    return r;
}

bool CLinkListCtrl::link_at(const QPoint& p, int& item, int& subitem) const
{
    // The cell is looked up first because link_rect can reach beyond its cell: a point over a
    // neighbour belongs to the neighbour.
    const QModelIndex index = indexAt(p);
    if (!index.isValid() || !is_link(index.row(), index.column()))
        return false;
    if (!link_rect(index.row(), index.column()).contains(p))
        return false;
    item = index.row();
    subitem = index.column();
    return true;
}

void CLinkListCtrl::mousePressEvent(QMouseEvent* e)
{
    int item = 0;
    int subitem = 0;
    // Tested before the base class handles the press, which may change the selection and scroll.
    const bool link = e->button() == Qt::LeftButton && link_at(e->position().toPoint(), item, subitem);
    QTableWidget::mousePressEvent(e);
    // The receiver may run a window of its own with its own event loop: it
    // is called from the list's event loop once the press is handled, not
    // from inside the press.
    if (link)
        QMetaObject::invokeMethod(this, [this, item, subitem] { OnLinkClick(item, subitem); }, Qt::QueuedConnection);
}

void CLinkListCtrl::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    const QModelIndex index = indexAt(p);
    const std::pair<int, int> cell = index.isValid() ? std::pair{index.row(), index.column()} : std::pair{-1, -1};
    int item = 0;
    int subitem = 0;
    const bool over = link_at(p, item, subitem);
    // Repaints are asked for only when the pointer enters another cell: the cell left, if it was
    // on its link, and the new one, if it is on a link. hover_ must still hold the old cell here.
    if (cell != hover_) {
        if (over_link_ && hover_.first >= 0)
            viewport()->update(visualRect(model()->index(hover_.first, hover_.second)));
        if (over)
            viewport()->update(visualRect(index));
    }
    hover_ = cell;
    over_link_ = over;
    QTableWidget::mouseMoveEvent(e);
}

void CLinkListCtrl::OnLinkClick(int item, int subitem)
{
    // The text is looked up on delivery, so a SetLink made after the press is what counts.
    auto it = links_.find({item, subitem});
    if (it == links_.end() || !receiver_)
        return;
    // Set before the call, since the receiver reads last_link_click() during it.
    clicked_ = {item, subitem};
    // A separate string, so a receiver that calls SetLink does not change the text it was given.
    // "a\nb" is handed on as "a\r\nb".
    std::string text;
    for (char c : it->second) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    receiver_->on_link_click(text);
}
