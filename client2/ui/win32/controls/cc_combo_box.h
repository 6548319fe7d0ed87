#pragma once

// CcComboBox: a drop-down list of colours: each entry's text is its label
// and its item data (Qt::UserRole) its colour, a COLORREF word; the list and
// the closed box draw each entry as a swatch in its colour beside its label.
// The closed box shows nothing while no entry is selected. GUI thread only.

#include <QComboBox>
#include <QStyledItemDelegate>

#include <cstdint>

class QPainter;

// How an entry is drawn: disabled, selected (the highlight) or plain.
enum class colour_item_state { plain, selected, disabled };

// Draws one entry into `r`: the background by state, a square swatch with a
// black outline from (left + 2, top + 2) to (left + height - 2, bottom - 2),
// and the label from 2 + height to the right, vertically centred.
void cc_draw_colour_item(QPainter& p, const QRect& r, const QString& label, uint32_t colorref,
                         colour_item_state state, const QPalette& palette);

class CcComboBox final : public QComboBox {
public:
    explicit CcComboBox(QWidget* parent = nullptr);

    // The colour of entry i.
    uint32_t item_colour(int i) const { return itemData(i).toUInt(); }

protected:
    void paintEvent(QPaintEvent* e) override;
};

class cc_colour_delegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
