/*
 * Ties rows of a tree widget to the settings items they stand for, and styles each row from its
 * item. The setter stores the item's address as an integer in column 0; the getter and the
 * delegate's look_of turn it back into a pointer. The rows do not own the item, so it has to
 * outlive each row that can still be painted or asked for it.
 */
#include "client2/ui/win32/preferences/page_settings_rows.h"

#include <QTreeWidgetItem>

#include "client2/ui/preferences/cfg_item.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

constexpr int item_role = Qt::UserRole;

} // namespace

cfg_item* settings_row_item(const QTreeWidgetItem* row)
{
    // A row that never got an item holds an invalid variant, which converts to 0, so the result is
    // null here as well.
    return row ? reinterpret_cast<cfg_item*>(row->data(0, item_role).value<quintptr>()) : nullptr;
}

void settings_set_row_item(QTreeWidgetItem* row, cfg_item* item)
{
    row->setData(0, item_role, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
}

settings_row_delegate::settings_row_delegate(const QFont& bold, QObject* parent)
    : QStyledItemDelegate(parent), bold_(bold)
{
}

settings_row_delegate::look settings_row_delegate::look_of(const QModelIndex& index)
{
    look l;
    // Only column 0 carries the address, so a cell in column 1 has to go through its sibling or it
    // would be drawn plain.
    const auto* item = reinterpret_cast<const cfg_item*>(index.siblingAtColumn(0).data(item_role).value<quintptr>());
    if (!item)
        return l;
    if (item->type() == CIT_group) {
        l.bold = true;
        return l;
    }
    const auto* v = dynamic_cast<const cfg_item_value*>(item);
    // An item that is neither a group nor a cfg_item_value fails the cast and is muted too.
    l.muted = !v || !v->is_enabled();
    return l;
}

void settings_row_delegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class fills in the font and palette from the model, so it has to run before the
    // changes below.
    QStyledItemDelegate::initStyleOption(option, index);
    const look l = look_of(index);
    if (l.bold)
        option->font = bold_;
    if (l.muted) {
        const QColor muted = gdi_color(ui_muted_text_color());
        option->palette.setColor(QPalette::Text, muted);
        option->palette.setColor(QPalette::WindowText, muted);
    }
}
