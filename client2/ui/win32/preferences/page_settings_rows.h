#pragma once

// The Settings page's list view: which cfg_item a row stands for, and the
// delegate that draws group rows in the bold font and rows of items that
// are not enabled in the muted text colour. The delegate asks the item at
// every paint, so a row only needs repainting when its item's state
// changes. GUI thread only.

#include <QFont>
#include <QStyledItemDelegate>

class cfg_item;
class QTreeWidgetItem;

// The item a row stands for (the row's data), or null.
cfg_item* settings_row_item(const QTreeWidgetItem* row);
void settings_set_row_item(QTreeWidgetItem* row, cfg_item* item);

class settings_row_delegate final : public QStyledItemDelegate {
public:
    settings_row_delegate(const QFont& bold, QObject* parent);

    struct look {
        bool bold = false;   // a group row
        bool muted = false;  // an item that is not enabled (labels always)
    };
    // How the row of `index` is drawn.
    static look look_of(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QFont bold_;
};
