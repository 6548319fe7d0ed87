/*
 * Draws colour entries for a combo box in the two places they show up. CcComboBox::paintEvent
 * handles the closed box, and cc_colour_delegate, installed by the constructor, handles the rows
 * of the drop-down list. Each of them works out a state and reads the label and colour from the
 * item's data. Both then call cc_draw_colour_item, so a change there alters the box and the list
 * together.
 */
#include "client2/ui/win32/controls/cc_combo_box.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_line.h"

void cc_draw_colour_item(QPainter& p, const QRect& r, const QString& label, uint32_t colorref,
                         colour_item_state state, const QPalette& palette)
{
    QColor text, back;
    switch (state) {
    case colour_item_state::disabled:
        text = palette.color(QPalette::Disabled, QPalette::Text);
        back = palette.color(QPalette::Window);
        break;
    case colour_item_state::selected:
        text = palette.color(QPalette::HighlightedText);
        back = palette.color(QPalette::Highlight);
        break;
    case colour_item_state::plain:
        text = palette.color(QPalette::Text);
        back = palette.color(QPalette::Base);
        break;
    }
    p.save();
    p.fillRect(r, back);
    // The swatch takes its width from the row's height, which keeps it square. A row 20 high at
    // (0, 0) gives l = t = 2 and right = b = 18, so the fill covers pixels 2 to 17. The outline
    // runs along right - 1 and b - 1, that is on the fill's own last pixels and not outside them.
    const int l = r.left() + 2, t = r.top() + 2, right = r.left() + r.height() - 2, b = r.top() + r.height() - 2;
    p.fillRect(QRect(l, t, right - l, b - t), gdi_color(colorref));
    p.setPen(Qt::black);
    gdi_polyline(p, {{l, t}, {right - 1, t}, {right - 1, b - 1}, {l, b - 1}, {l, t}});
    p.setPen(text);
    p.drawText(r.adjusted(2 + r.height(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    p.restore();
}

CcComboBox::CcComboBox(QWidget* parent) : QComboBox(parent) { setItemDelegate(new cc_colour_delegate(this)); }

void CcComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style gets no text or icon to draw, since the entry is painted by hand below.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const int i = currentIndex();
    // With no current entry the index is -1 and the frame drawn above is all that appears.
    if (i < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    colour_item_state state = !isEnabled() ? colour_item_state::disabled
                              : hasFocus() ? colour_item_state::selected
                                           : colour_item_state::plain;
    cc_draw_colour_item(p, field, itemText(i), item_colour(i), state, palette());
}

void cc_colour_delegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Disabled is tested before selected, so a selected row of a disabled list still gets the
    // disabled colours.
    colour_item_state state = !(option.state & QStyle::State_Enabled) ? colour_item_state::disabled
                              : (option.state & QStyle::State_Selected) ? colour_item_state::selected
                                                                        : colour_item_state::plain;
    cc_draw_colour_item(*p, option.rect, index.data(Qt::DisplayRole).toString(), index.data(Qt::UserRole).toUInt(),
                        state, option.palette);
}
